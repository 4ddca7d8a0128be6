/*
 * Launches the client under unshare with its output sent to a log file, and follows it by
 * re-reading that file and polling the process identifier. The two free functions look at state
 * outside the launched process: an entry in /proc and the settings keyfile.
 */
#include "program_run.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/async/run.h"
#include "support/env/test_env.h"

namespace faults_test {

ProgramRun::ProgramRun(const ProgramDirs& dirs) {
  _log = test_env::freshDir("program") + "/output.log";
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
  g_subprocess_launcher_set_stdout_file_path(launcher, _log.c_str());
  g_subprocess_launcher_setenv(launcher, "HOME", dirs.home.c_str(), TRUE);
  g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", dirs.data.c_str(), TRUE);
  g_subprocess_launcher_setenv(launcher, "XDG_CONFIG_HOME", dirs.config.c_str(), TRUE);
  // Settings then land in a keyfile below XDG_CONFIG_HOME, where keyfileValue reads them.
  g_subprocess_launcher_setenv(launcher, "GSETTINGS_BACKEND", "keyfile", TRUE);
  g_subprocess_launcher_unsetenv(launcher, "XDG_CURRENT_DESKTOP");
  g_subprocess_launcher_unsetenv(launcher, "CLIENT_ASSETS_DIR");
  // A failed spawn leaves _process null, which the other methods take as not running.
  _process = g_subprocess_launcher_spawn(launcher, nullptr, "unshare", "-n", CLIENT_PROGRAM, nullptr);
  g_object_unref(launcher);
}

ProgramRun::~ProgramRun() {
  if (!_process) return;
  if (running()) {
    // Dropping the last reference would not end the child, so it is killed and reaped first.
    g_subprocess_force_exit(_process);
    g_subprocess_wait(_process, nullptr, nullptr);
  }
  g_object_unref(_process);
}

std::string ProgramRun::output() const { return test_env::readFile(_log); }

bool ProgramRun::running() const {
  if (!_process) return false;
  // GLib gives a null identifier once the process has ended and been reaped.
  const char* id = g_subprocess_get_identifier(_process);
  return id != nullptr;
}

int ProgramRun::pid() const {
  const char* id = _process ? g_subprocess_get_identifier(_process) : nullptr;
  return id ? std::atoi(id) : -1;
}

bool ProgramRun::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  // The wait also stops when the program ends, so the log is searched again: text printed just
  // before the exit still counts.
  return async::pumpUntil([&] { return !running() || output().find(text) != std::string::npos; }, limit) &&
         output().find(text) != std::string::npos;
}

int ProgramRun::terminate() {
  if (!_process) return -1;
  g_subprocess_send_signal(_process, SIGTERM);
  bool ended = async::pumpUntil([&] { return !running(); }, std::chrono::seconds(15));
  // After 15 seconds the program is left running for the destructor to kill.
  if (!ended) return -1;
  g_subprocess_wait(_process, nullptr, nullptr);
  // Death by a signal, SIGTERM included, gives -1.
  return g_subprocess_get_if_exited(_process) ? g_subprocess_get_exit_status(_process) : -1;
}

bool processAlive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold spaces or parentheses, so the last one counts: in "42
  // (a) b) S 1" it is at index 8 and the state at 10. A missing process gives empty text, hence
  // false.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  const char state = text[close + 2];
  return state != 'Z' && state != 'X';
}

std::string keyfileValue(const std::string& configDir, const std::string& group, const std::string& key) {
  GKeyFile* file = g_key_file_new();
  std::string value;
  if (g_key_file_load_from_file(file, (configDir + "/glib-2.0/settings/keyfile").c_str(), G_KEY_FILE_NONE, nullptr)) {
    // The raw value is GVariant text, so strings keep their quotes, as in 'manual'.
    if (gchar* raw = g_key_file_get_value(file, group.c_str(), key.c_str(), nullptr)) {
      value = raw;
      g_free(raw);
    }
  }
  g_key_file_free(file);
  return value;
}

}  // namespace faults_test
