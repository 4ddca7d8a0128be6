#include "tools/stand-in-core/core_process.h"

#include <glib-unix.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/glib/handles.h"
#include "tools/stand-in-core/cache_lock.h"
#include "tools/stand-in-core/clash_api_server.h"
#include "tools/stand-in-core/command_line.h"
#include "tools/stand-in-core/config_check.h"

namespace standin {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kDefaultLifetimeSeconds = 600;

// Brace-initialised with configPath, err and colour, so these must stay the first three members in
// this order. The counter is made once and handed to the listeners of each configuration, so its
// totals carry on across reloads.
struct Running {
  std::string configPath;
  std::ostream& err;
  bool colour;
  gint64 startedAt = g_get_monotonic_time();
  std::shared_ptr<TrafficCounter> counter = std::make_shared<TrafficCounter>();
  std::shared_ptr<OutboundState> state;
  // The configuration the listeners were opened for, to fall back to when a reload cannot open
  // the new ones.
  Json document;
  std::shared_ptr<const ControlFile> control;
  std::unique_ptr<ClashApiServer> api;
  std::unique_ptr<MixedInbound> mixed;
  CacheLock cache;
  glib::Ref<GMainLoop> loop = glib::adopt(g_main_loop_new(nullptr, FALSE));
  int exitCode = 0;

  void log(std::string_view level, const std::string& message) {
    int seconds = static_cast<int>((g_get_monotonic_time() - startedAt) / G_USEC_PER_SEC);
    err << CommandLine::logLine(level, seconds, message, colour) << "\n";
    err.flush();
  }
};

bool hasNetAdmin() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    // Skips the 7 characters of "CapEff:"; strtoull passes over the tab and reads the hex mask.
    // Bit 12 is CAP_NET_ADMIN, so a mask of 1000 in hex has it. If the file cannot be read the
    // answer is false.
    unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
    return caps & (1ULL << 12);
  }
  return false;
}

// Gives the first inbound of the type, as a pointer into document that is valid only while
// document lives unchanged.
const Json* findInbound(const Json& document, const char* type) {
  auto inbounds = document.find("inbounds");
  if (inbounds == document.end()) return nullptr;
  for (const auto& inbound : *inbounds) {
    if (inbound.value("type", "") == type) return &inbound;
  }
  return nullptr;
}

std::string cachePath(const Json& document) {
  auto experimental = document.find("experimental");
  if (experimental == document.end() || !experimental->contains("cache_file")) return {};
  const Json& cache = (*experimental)["cache_file"];
  // An empty path tells the callers to take no lock.
  if (!cache.value("enabled", false)) return {};
  return cache.value("path", "cache.db");
}

// The parsed configuration; throws ConfigError with the check's message.
Json loadConfig(const std::string& path, const ControlFile& control) {
  // The check reports its message as a value; throwing it lets run and reload handle it like a
  // start error. The file is then read again for the parsed document.
  if (auto message = CommandLine::validate(path, control)) throw ConfigError(*message);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// Opens the listeners of a configuration that passed the check; throws the core's start error.
void startServices(Running& run, const Json& document, std::shared_ptr<OutboundState> state) {
  // Tested before any listener is touched, so this refusal leaves the open ones alone.
  if (const Json* tun = findInbound(document, "tun"); tun && !hasNetAdmin()) {
    throw std::runtime_error("start service: start inbound/tun[" + tun->value("tag", "") +
                             "]: configure tun interface: operation not permitted");
  }
  // The old listeners must go first: the new configuration may name the same ports, and binding
  // them would fail while they are held.
  run.api.reset();
  run.mixed.reset();
  std::string secret;
  std::string controller;
  if (auto experimental = document.find("experimental");
      experimental != document.end() && experimental->contains("clash_api")) {
    controller = (*experimental)["clash_api"].value("external_controller", "");
    secret = (*experimental)["clash_api"].value("secret", "");
  }
  if (!controller.empty()) {
    auto api = std::make_unique<ClashApiServer>(state, run.counter, run.control, secret);
    try {
      api->start(controller);
    } catch (const std::exception& error) {
      throw std::runtime_error(std::string("start service: start clash-server: ") + error.what());
    }
    run.api = std::move(api);
  }
  if (const Json* mixed = findInbound(document, "mixed")) {
    auto inbound = std::make_unique<MixedInbound>(run.counter);
    try {
      inbound->start(mixed->value("listen", "127.0.0.1"), mixed->value("listen_port", 0));
    } catch (const std::exception& error) {
      throw std::runtime_error("start service: start inbound/mixed[" + mixed->value("tag", "") + "]: " + error.what());
    }
    run.mixed = std::move(inbound);
  }
  // Recorded only once the listeners are open, so after a throw state and document still belong to
  // the previous configuration.
  run.state = std::move(state);
  run.document = document;
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    default:
      return "SIGTERM";
  }
}

struct SignalWatch {
  Running* run;
  int signal;
};

// Works from the mildest step to the harshest: a configuration that does not load, or a new cache
// path that cannot be locked, fails before any listener is closed. Only then does startServices
// replace the listeners, with the previous configuration at hand for a way back.
void reload(Running& run) {
  EventLog::write("sighup");
  auto control = std::make_shared<const ControlFile>(ControlFile::load());
  Json previous = run.document;
  std::shared_ptr<OutboundState> previousState = run.state;
  std::shared_ptr<const ControlFile> previousControl = run.control;
  try {
    Json document = loadConfig(run.configPath, *control);
    auto state = std::make_shared<OutboundState>(OutboundState::fromConfig(document, *control));
    if (run.state) state->keepChoices(*run.state);
    std::string path = cachePath(document);
    if (!path.empty() && path != run.cache.path()) run.cache.acquire(path);
    // Set before startServices, which passes run.control to the API server; the handler below puts
    // the old one back for the same reason.
    run.control = control;
    try {
      startServices(run, document, state);
    } catch (...) {
      // The old listeners are closed by now: open them again for the old configuration.
      run.control = previousControl;
      try {
        startServices(run, previous, previousState);
      } catch (const std::exception& again) {
        run.log("ERROR", std::string("restore service: ") + again.what());
      }
      // The nested handler has ended, so this rethrows the error of the new configuration, not
      // that of the restoring. The outer handler then reports the reload as failed even when the
      // old listeners are open again.
      throw;
    }
  } catch (const std::exception& error) {
    // The running configuration stays as it was.
    run.log("ERROR", std::string("reload service: ") + error.what());
    EventLog::write("reloaded", Json{{"ok", false}, {"error", error.what()}});
    return;
  }
  run.log("INFO", "sing-box reloaded");
  EventLog::write("reloaded", Json{{"ok", true}});
}

// Called from the main loop, not in signal context, so it may allocate, log and reload. It keeps
// the source in each case, so a later signal of the same kind still arrives here.
gboolean onSignal(gpointer data) {
  auto* watch = static_cast<SignalWatch*>(data);
  Running& run = *watch->run;
  const char* name = signalName(watch->signal);
  bool ignored = run.control && run.control->ignoredSignals.count(name);
  EventLog::write("signal", Json{{"signal", name}, {"ignored", ignored}});
  if (ignored) return G_SOURCE_CONTINUE;
  if (watch->signal == SIGHUP) {
    reload(run);
  } else {
    run.log("WARN", "sing-box is shutting down");
    g_main_loop_quit(run.loop.get());
  }
  return G_SOURCE_CONTINUE;
}

gboolean onLifetimeOver(gpointer data) {
  auto& run = *static_cast<Running*>(data);
  run.log("ERROR", "stand-in lifetime over, exiting");
  EventLog::write("lifetime");
  g_main_loop_quit(run.loop.get());
  // The watch is removed by its owner once the loop has stopped.
  return G_SOURCE_CONTINUE;
}

gboolean onCrash(gpointer data) {
  auto& run = *static_cast<Running*>(data);
  run.log("FATAL", "panic: crash requested by the control file");
  EventLog::write("exit", Json{{"code", 2}, {"crash", true}});
  // Leaves at once without running destructors or the shutdown steps of run. The log line is
  // flushed and the event written by now.
  std::_Exit(2);
}

int lifetimeSeconds() {
  const char* value = std::getenv("STANDIN_MAX_LIFETIME");
  // atoi gives 0 for text that is no number, so "abc", "0" and "-5" all fall back to 600 seconds,
  // while "30" gives 30.
  int seconds = value ? std::atoi(value) : 0;
  return seconds > 0 ? seconds : kDefaultLifetimeSeconds;
}

}  // namespace

int CoreProcess::run(const std::string& configPath, std::ostream& err, bool colour) {
  Running run{configPath, err, colour};
  EventLog::write("run", Json{{"config", configPath}});
  run.control = std::make_shared<const ControlFile>(ControlFile::load());
  auto fail = [&](const std::string& message) {
    run.log("FATAL", message);
    EventLog::write("exit", Json{{"code", 1}, {"error", message}});
    return 1;
  };
  for (int i = 0; i < run.control->floodLines; ++i) run.log("DEBUG", "flood line " + std::to_string(i));
  Json document;
  try {
    document = loadConfig(configPath, *run.control);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  // Comes after the check, so a configuration that does not pass reports its own error first.
  if (run.control->launchError) return fail(*run.control->launchError);
  try {
    // The lock is taken before the listeners open, so a start that cannot get it opens no port.
    std::string path = cachePath(document);
    if (!path.empty()) {
      try {
        run.cache.acquire(path);
      } catch (const std::exception& error) {
        throw std::runtime_error(std::string("start service: initialize cache-file: ") + error.what());
      }
    }
    startServices(run, document, std::make_shared<OutboundState>(OutboundState::fromConfig(document, *run.control)));
  } catch (const std::exception& error) {
    return fail(error.what());
  }

  // The sources hold pointers to these and to run, so they must outlive them: locals are destroyed
  // in reverse order, the source ids first.
  SignalWatch hup{&run, SIGHUP}, interrupt{&run, SIGINT}, terminate{&run, SIGTERM};
  glib::SourceId hupWatch(g_unix_signal_add(SIGHUP, onSignal, &hup));
  glib::SourceId intWatch(g_unix_signal_add(SIGINT, onSignal, &interrupt));
  glib::SourceId termWatch(g_unix_signal_add(SIGTERM, onSignal, &terminate));
  glib::SourceId lifetime(g_timeout_add_seconds(static_cast<guint>(lifetimeSeconds()), onLifetimeOver, &run));
  glib::SourceId crash;
  // Armed once, from the control file read at start; reload does not set it again.
  if (run.control->crashAfterMs) crash = glib::SourceId(g_timeout_add(static_cast<guint>(*run.control->crashAfterMs), onCrash, &run));

  run.log("INFO", "sing-box started (0.00s)");
  // Written after the signal watches are in place, so whoever waits for this event can send
  // signals that reach onSignal.
  EventLog::write("started");
  g_main_loop_run(run.loop.get());

  run.api.reset();
  run.mixed.reset();
  run.cache.release();
  EventLog::write("exit", Json{{"code", run.exitCode}});
  return run.exitCode;
}

}  // namespace standin
