// demo-panel: the loopback panel server with demo data, for trying the client without a real
// panel. Prints where it listens and the demo account, then serves until interrupted.
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "client/config.h"
#include "platform/glib/handles.h"
#include "tools/demo-panel/client_wiring/client_wiring.h"
#include "tools/demo-panel/demo_data.h"
#include "tools/demo-panel/panel_server.h"

namespace {

const char* kUsage =
    "usage: demo-panel [--port N] [--prefix P] [--flavour V2Board|XBoard|XiaoV2Board] [--stock]\n"
    "                  [--password P] [--plain-subscription] [--staff-reply-ms N] [--nodes N]\n"
    "                  [--long-texts]\n"
    "                  [--settings deployment.json | --build-settings]\n"
    "  --settings takes from a deployment settings file what panel and client must agree on:\n"
    "  the port of its fallback_api, its api_prefix, backend_type and body encryption;\n"
    "  --build-settings takes them from the settings this program was built with.\n"
    "  Options given after either win.\n"
    "  --stock answers as the flavour's stock release does instead of the fork the client targets.\n"
    "  --nodes hands out N nodes, the demo's seven in turn.\n"
    "  --long-texts makes every text it sends 200 characters long, with no space in it.\n";

// Exit status 2 marks wrong arguments or settings, while a server that can't start ends with 1.
// Being noreturn, it lets callers go on without a return of their own.
[[noreturn]] void fail(const std::string& text) {
  std::cerr << "demo-panel: " << text << "\n" << kUsage;
  std::exit(2);
}

// Accepts 0 to 65535. A number too big for long comes back from strtol as its limit and fails the
// range test; empty text needs its own test, because strtol stops at its end without an error. The
// staff reply delay is read through here as well, so it has the same upper bound.
int parsePort(const std::string& text) {
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n < 0 || n > 65535) fail("not a port: " + text);
  return static_cast<int>(n);
}

// Turns a setting the panel can't take over into a usage error that names where the setting came
// from.
void applyConfig(const client::ConfigMap& config, const std::string& source, demo::PanelOptions& options) {
  try {
    demo::applyClientConfig(config, options);
  } catch (const std::invalid_argument& e) {
    fail(source + ": " + e.what());
  }
}

void readSettings(const std::string& path, demo::PanelOptions& options) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  // Parsing without exceptions makes malformed text a discarded value, which the object test below
  // refuses together with a missing section.
  auto settings = nlohmann::ordered_json::parse(text.str(), nullptr, false);
  if (!settings.is_object() || !settings.contains("config") || !settings["config"].is_object()) {
    fail(path + " has no \"config\" section");
  }
  applyConfig(client::buildConfig(settings["config"], client::scrambleTable()), path, options);
}

}  // namespace

int main(int argc, char** argv) {
  demo::PanelOptions options;
  options.staffReplyDelay = std::chrono::seconds(4);
  // Options are applied in the order given, each overwriting what came before; that is how one
  // placed after a settings option wins.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves the loop's own index forward, so the value isn't read as an option afterwards. The
    // value is taken as it stands, even if it starts with dashes.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--port") {
      options.port = static_cast<uint16_t>(parsePort(next()));
    } else if (arg == "--prefix") {
      options.apiPrefix = next();
    } else if (arg == "--flavour") {
      auto flavour = demo::flavourFromName(next());
      if (!flavour) fail("unknown flavour");
      options.flavour = *flavour;
    } else if (arg == "--stock") {
      options.stock = true;
    } else if (arg == "--password") {
      options.demoPassword = next();
    } else if (arg == "--plain-subscription") {
      options.base64Subscription = false;
    } else if (arg == "--staff-reply-ms") {
      // A value of 0 turns the automatic staff reply off, since the server schedules one for
      // positive delays only.
      options.staffReplyDelay = std::chrono::milliseconds(parsePort(next()));
    } else if (arg == "--nodes") {
      auto text = next();
      char* end = nullptr;
      long n = std::strtol(text.c_str(), &end, 10);
      // 0 is refused because a node count of 0 means that the demo's own list is left as it is.
      if (text.empty() || *end != '\0' || n < 1 || n > 100000) fail("not a node count (1-100000): " + text);
      options.nodeCount = static_cast<std::size_t>(n);
    } else if (arg == "--long-texts") {
      options.longTexts = true;
    } else if (arg == "--settings") {
      readSettings(next(), options);
    } else if (arg == "--build-settings") {
      applyConfig(client::config(), "the build's settings", options);
    } else if (arg == "--help" || arg == "-h") {
      // Takes effect at its place in the list: a wrong argument before it has already ended the
      // program.
      std::cout << kUsage;
      return 0;
    } else {
      fail("unknown argument " + arg);
    }
  }
  // The demo's own mailbox: the codes the panel would e-mail are shown here.
  options.mailbox = [](const std::string& email, const std::string& code) {
    // Flushes with endl, so the code shows at once even when the output goes to a pipe.
    std::cout << "mail to " << email << ": verification code " << code << std::endl;
  };

  demo::PanelServer server(options);
  try {
    // Throws when the port can't be listened on; nothing has been printed about the address by
    // then.
    server.start();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  // The address is asked for after the start, because with port 0 the real port is known only
  // then.
  std::cout << "demo panel listening on " << server.baseUrl() << "\n"
            << "API base: " << server.apiBase() << " (" << demo::flavourName(server.flavour()) << ")\n"
            << "demo account: " << demo::kDemoEmail << " / " << server.demoPassword() << std::endl;

  // This loop just waits for a signal; requests are served on the server's own thread and context.
  auto loop = glib::adopt(g_main_loop_new(nullptr, FALSE));
  // The handler borrows the loop pointer, which stays valid because the loop lives until main
  // returns.
  auto quit = [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit, loop.get());
  g_unix_signal_add(SIGTERM, quit, loop.get());
  g_main_loop_run(loop.get());
  // Joins the server thread. The destructor calls stop again, which then finds no thread to join
  // and returns.
  server.stop();
  return 0;
}
