// The main of every non-GUI test executable: pins what makes output vary, so that a test means
// the same on every machine.
#include <gtest/gtest.h>

#include "platform/async/run.h"
#include "platform/process/process.h"
#include "support/env/test_env.h"

#if defined(__SANITIZE_ADDRESS__)
#include <glib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

bool poolWorkersRemain() {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "pool") return true;
  }
  return false;
}

// The leak check at exit reads the memory of every thread still alive. A worker of GLib's thread
// pool that ran a TLS handshake holds a thread-local block of the dynamically loaded TLS module,
// which this toolchain's leak checker misreads, and now and then crashes on. Idle workers are let
// go first (they would be a few seconds later anyway); one still busy is waited for a short while.
void letIdlePoolWorkersGo() {
  g_thread_pool_set_max_unused_threads(0);
  g_thread_pool_stop_unused_threads();
  async::pumpUntil([] { return !poolWorkersRemain(); }, std::chrono::seconds(3));
}

}  // namespace
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  test_env::pinEnvironment();
  proc::ignoreBrokenPipes();
  const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  letIdlePoolWorkersGo();
#endif
  return result;
}
