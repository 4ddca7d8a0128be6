/*
 * Runs the launcher as a child process from a throwaway bundle and lets a test follow it through a
 * report file, its error output and its exit status. Construction spawns the child and starts an
 * asynchronous read of its errors, whose completion sets the finished flag. The waits and the
 * destructor pump the main loop for that flag, so it can't change unless the loop runs.
 */
#include "launched_program.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/env/test_env.h"
#include "platform/async/run.h"

namespace launcher_test {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string makeBundle(bool withClient) {
  fs::path program(LAUNCHER_PROGRAM);
  fs::path dir = fs::path(test_env::freshDir("bundle"));
  fs::create_directories(dir / "lib");
  // A copy, not a link: the program finds lib/ from its own resolved path.
  fs::copy_file(program, dir / program.filename());
  for (const auto& entry : fs::directory_iterator(program.parent_path() / "lib")) {
    // Left out so that the name stays free for the test client, and so that a bundle without a
    // client really has none.
    if (entry.path().filename() == "libclient.so") continue;
    fs::create_symlink(entry.path(), dir / "lib" / entry.path().filename());
  }
  if (withClient) fs::create_symlink(TEST_CLIENT_LIBRARY, dir / "lib" / "libclient.so");
  return (dir / program.filename()).string();
}

}  // namespace

// The first call builds both bundles and later ones reuse them; being static, the paths outlive
// the pointers taken from them.
const std::string& testBundle(bool withClient) {
  static const std::string full = makeBundle(true);
  static const std::string empty = makeBundle(false);
  return withClient ? full : empty;
}

LaunchedProgram::LaunchedProgram(const LaunchOptions& options) {
  _reportPath = test_env::freshDir("report") + "/events.jsonl";
  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  g_subprocess_launcher_setenv(launcher, "TEST_CLIENT_REPORT", _reportPath.c_str(), TRUE);
  g_subprocess_launcher_setenv(launcher, "TEST_CLIENT_SCRIPT", options.script.dump().c_str(), TRUE);
  // No session bus in tests: the application must work without one and start none.
  g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", TRUE);
  g_subprocess_launcher_unsetenv(launcher, "ENGINE_RENDERER");
  // Applied last, so a test can override the settings above; an entry without a value removes the
  // variable.
  for (const auto& [name, value] : options.environment) {
    if (value) {
      g_subprocess_launcher_setenv(launcher, name.c_str(), value->c_str(), TRUE);
    } else {
      g_subprocess_launcher_unsetenv(launcher, name.c_str());
    }
  }
  std::vector<const char*> argv{testBundle(options.withClient).c_str()};
  for (const auto& arg : options.arguments) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  _process = glib::adopt(g_subprocess_launcher_spawnv(launcher, argv.data(), &error));
  if (!_process) throw std::runtime_error(std::string("cannot start the program: ") + error->message);
  g_subprocess_communicate_utf8_async(
      _process.get(), nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<LaunchedProgram*>(data);
        g_autofree char* err = nullptr;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, nullptr, &err, nullptr);
        // A failed read leaves no text but still counts as finished, or the waits would run to
        // their limit.
        self->_stderr = err ? err : "";
        self->_finished = true;
      },
      this);
}

// The pending read holds a bare pointer to this object, so a running child is killed and its
// callback awaited first.
LaunchedProgram::~LaunchedProgram() {
  if (!_finished) {
    g_subprocess_force_exit(_process.get());
    async::pumpUntil([this] { return _finished; });
  }
}

std::vector<json> LaunchedProgram::events() const {
  std::vector<json> result;
  std::ifstream in(_reportPath);
  std::string line;
  while (std::getline(in, line)) {
    json parsed = json::parse(line, nullptr, false);
    // The child may be in the middle of writing a line; such a fragment is skipped and read whole
    // next time.
    if (!parsed.is_discarded()) result.push_back(parsed);
  }
  return result;
}

std::optional<json> LaunchedProgram::waitForEvent(const std::string& name) {
  std::optional<json> found;
  async::pumpUntil([&] {
    // Events are searched before the finished flag is checked, so one written just before the exit
    // is still found.
    for (const auto& event : events()) {
      if (event.value("event", "") == name) {
        found = event;
        return true;
      }
    }
    return _finished;
  });
  return found;
}

int LaunchedProgram::waitForExit() {
  if (!async::pumpUntil([this] { return _finished; })) {
    g_subprocess_force_exit(_process.get());
    async::pumpUntil([this] { return _finished; });
    return -1;
  }
  // An exit status exists only after a normal exit; death by a signal gives -1, like a timeout.
  return g_subprocess_get_if_exited(_process.get()) ? g_subprocess_get_exit_status(_process.get()) : -1;
}

int countLines(const std::string& text, const std::string& needle) {
  std::istringstream in(text);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    // Counts lines, not occurrences: "a a" adds one for "a".
    if (line.find(needle) != std::string::npos) ++count;
  }
  return count;
}

}  // namespace launcher_test
