/*
 * Runs the crash log against a real file: a record goes to the log at error level and, through the
 * main loop, to the file as a block with a time line. Because the writing happens later, the tests
 * turn the loop until the expected blocks appear and only then read the file. The last two tests
 * also cover the failure handler, which is shared by the whole process and therefore cleared
 * before and after use.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <glib.h>

#include "client/services/crash_log.h"
#include "client/services/crash_log_detail.h"
#include "client/services/log_buffer.h"
#include "platform/async/failure.h"
#include "platform/async/run.h"
#include "platform/async/scope.h"
#include "platform/async/time.h"
#include "support/core/test_log.h"

namespace client {
namespace {

namespace fs = std::filesystem;

// A file that does not exist reads as empty, so waiting can begin before the first write has
// created it.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Matches the head of a block only at the start of a line, with milliseconds or microseconds, so
// the lines of a stack trace are not counted as blocks.
const std::regex kTimeLine(R"((^|\n)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? \[)");

size_t blocks(const std::string& text) {
  return std::distance(std::sregex_iterator(text.begin(), text.end(), kTimeLine), std::sregex_iterator());
}

class CrashLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // The block limit holds per process and the tests may share one, so each begins from a reset
    // state.
    client::crash_log_detail::reset();
    auto path = async::blockOn(CrashLog::path());
    ASSERT_TRUE(path);
    _file = *path;
    fs::remove(_file);
    test_log::buffer().clear();
  }

  // Writes are scheduled on the main loop; the limit only guards against a hang.
  void waitForBlocks(size_t count) {
    // Waits for at least this many, so that a surplus block ends the wait too and is left for the
    // caller's own count to find.
    async::pumpUntil([&] { return blocks(readAll(_file)) >= count; }, std::chrono::seconds(10));
    // Anything queued behind those blocks gets its turn too.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  std::string _file;
};

TEST_F(CrashLogTest, BlocksArriveInCallOrder) {
  CrashLog::record("startup", "first failure", std::string("frame one\nframe two"));
  CrashLog::record("startup", "second failure");
  waitForBlocks(2);
  std::string text = readAll(_file);
  std::regex layout(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? \[startup\] first failure\nframe one\nframe two\n\n)"
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? \[startup\] second failure\n\n$)");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
  // Only the owner may read or write the file, and only the owner may enter its folder.
  EXPECT_EQ(fs::status(_file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(fs::path(_file).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  // Each record also reached the log at error level.
  auto entries = test_log::buffer().entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, LogLevel::error);
  EXPECT_NE(entries[0].message.find("[startup] first failure"), std::string::npos);
}

TEST_F(CrashLogTest, AtMostFortyBlocksPerProcess) {
  for (int i = 1; i <= 41; ++i) CrashLog::record("uncaught", "failure " + std::to_string(i));
  // The wait also drains the loop, so a 41st block would be in the file before the count below.
  waitForBlocks(40);
  std::string text = readAll(_file);
  EXPECT_EQ(blocks(text), 40u);
  EXPECT_NE(text.find("failure 40\n"), std::string::npos);
  EXPECT_EQ(text.find("failure 41\n"), std::string::npos);
  // The 41st still reached the log.
  EXPECT_EQ(test_log::buffer().entries().size(), 41u);
}

TEST_F(CrashLogTest, SizeLimit) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the record is made. One byte over the limit makes the file start afresh.
  std::ofstream(_file, std::ios::binary) << std::string(CrashLog::kSizeLimit + 1, 'x');
  CrashLog::record("startup", "after a large file");
  waitForBlocks(1);
  std::string text = readAll(_file);
  EXPECT_EQ(text.rfind("20", 0), 0u) << "the new block is the whole file";
  EXPECT_EQ(blocks(text), 1u);

  // Exactly at the limit the block is still appended, so the file can grow past the limit by what
  // is added.
  std::ofstream(_file, std::ios::binary | std::ios::trunc) << std::string(CrashLog::kSizeLimit, 'x');
  CrashLog::record("startup", "after a file at the limit");
  // Waits on the size because the new time line follows the last "x" without a line break, and
  // blocks() would not count it.
  async::pumpUntil([&] { return readAll(_file).size() > size_t(CrashLog::kSizeLimit); },
                   std::chrono::seconds(10));
  text = readAll(_file);
  EXPECT_EQ(text.substr(0, CrashLog::kSizeLimit), std::string(CrashLog::kSizeLimit, 'x'));
  EXPECT_NE(text.find("[startup] after a file at the limit\n\n"), std::string::npos);
}

async::Task<void> failLater() {
  co_await async::sleep(std::chrono::milliseconds(0));
  throw std::runtime_error("nobody caught this");
}

TEST_F(CrashLogTest, InstalledItRecordsFailuresNobodyCaught) {
  async::setFailureHandler(nullptr);
  CrashLog::install();
  async::Scope scope;
  // Nobody awaits the task, so its exception can end only in the failure handler.
  scope.spawn(failLater(), "background job");
  waitForBlocks(1);
  std::string text = readAll(_file);
  EXPECT_NE(text.find("[uncaught] "), std::string::npos) << text;
  EXPECT_NE(text.find("nobody caught this"), std::string::npos) << text;
  async::setFailureHandler(nullptr);
}

TEST_F(CrashLogTest, TheReportThatWasThereBeforeStillRuns) {
  // Without a handler of its own the runtime reports on stderr: that line stays.
  async::setFailureHandler(nullptr);
  CrashLog::install();
  testing::internal::CaptureStderr();
  async::reportFailure("first job", std::make_exception_ptr(std::runtime_error("first failure")));
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("first job failed: first failure"), std::string::npos) << printed;

  // A handler installed before the crash log's keeps getting every failure after it.
  std::vector<std::string> seen;
  // This replaces the crash log's handler, and the next install puts the crash log in front of it
  // again. It therefore sees the second failure and not the first.
  async::setFailureHandler([&](const std::string& what, std::exception_ptr) { seen.push_back(what); });
  CrashLog::install();
  async::reportFailure("second job", std::make_exception_ptr(std::runtime_error("second failure")));
  EXPECT_EQ(seen, std::vector<std::string>{"second job"});
  waitForBlocks(2);
  const std::string text = readAll(_file);
  EXPECT_NE(text.find("[uncaught] first job: first failure"), std::string::npos) << text;
  EXPECT_NE(text.find("[uncaught] second job: second failure"), std::string::npos) << text;
  // The handler holds a reference to the local list, so it must be gone before the test returns.
  async::setFailureHandler(nullptr);
}

}  // namespace
}  // namespace client
