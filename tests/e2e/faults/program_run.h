#pragma once
// The real program as its own process in a network namespace of its own (it reaches nothing,
// not even loopback), on the data and configuration directories a test gives it.
#include <gio/gio.h>

#include <chrono>
#include <string>

namespace faults_test {

struct ProgramDirs {
  std::string home, data, config;
};

class ProgramRun {
 public:
  explicit ProgramRun(const ProgramDirs& dirs);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Waits, pumping the main loop, until the output holds `text` or the program has ended.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30));
  bool running() const;
  // The program's process id (the network namespace is entered in place, not in a child).
  int pid() const;
  // SIGTERM, then the exit status (-1 when it did not exit by itself).
  int terminate();
  std::string output() const;

 private:
  GSubprocess* _process = nullptr;
  std::string _log;
};

// Whether the process is there and not a zombie.
bool processAlive(int pid);

// The value of a key in the gsettings keyfile below a configuration directory; empty when unset.
std::string keyfileValue(const std::string& configDir, const std::string& group, const std::string& key);

}  // namespace faults_test
