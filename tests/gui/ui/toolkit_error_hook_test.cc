// An exception that leaves a toolkit signal handler: recorded with the toolkit's tag and the
// program sent down its clean exit, instead of the toolkit aborting the process.
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <gtkmm/button.h>

#include "client/components/toolkit_error_hook.h"
#include "client/services/crash_log.h"
#include "client/services/crash_log_detail.h"
#include "platform/async/run.h"
#include "support/env/test_env.h"

namespace {

TEST(ToolkitErrorHook, AnExceptionLeavingASignalHandlerIsRecordedAndEndsThroughTheCleanExit) {
  client::crash_log_detail::reset();
  const std::string file = *async::blockOn(client::CrashLog::path());
  std::filesystem::remove(file);
  int exits = 0;
  client::installToolkitErrorHook([&] { ++exits; });

  Gtk::Button button;
  button.signal_clicked().connect([] { throw std::runtime_error("click handler failed"); });
  button.clicked();
  EXPECT_EQ(exits, 1);
  const std::string expected = std::string("[") + client::CrashLog::kToolkitTag + "] click handler failed\n";
  EXPECT_TRUE(async::pumpUntil([&] { return test_env::readFile(file).find(expected) != std::string::npos; },
                               std::chrono::seconds(5)))
      << test_env::readFile(file);
}

}  // namespace
