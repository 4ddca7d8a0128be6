/*
 * Keeps a bounded error file in the support directory. Recording a failure logs it, builds a
 * timestamped block and puts it in a queue shared by all threads under one mutex; an idle callback
 * on GLib's default main context then appends the queued blocks to the file. Blocks therefore
 * reach the disk only once that main loop runs. Errors along the way are swallowed, so that
 * reporting a failure cannot cause another.
 */
#include "client/services/crash_log.h"
#include "client/services/crash_log_detail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

#include <glib.h>

#include "client/services/app_logger.h"
#include "client/services/file_util.h"
#include "platform/async/failure.h"
#include "platform/prefs/support_dir.h"

namespace client {
namespace {

struct CrashLogState {
  std::mutex mutex;
  int writes = 0;
  // The outer optional tells whether the lookup has been made, the inner one whether it found a
  // directory; a failed lookup is kept too and not repeated.
  std::optional<std::optional<std::string>> file;  // resolved once per process
  std::deque<std::string> pending;                 // blocks waiting for their turn
  bool drainScheduled = false;
};

CrashLogState& crashLogState() {
  static CrashLogState* s = new CrashLogState();  // still usable while the process winds down
  return *s;
}

// Local time like 2026-03-01T08:05:09.042, with three more digits when the microseconds
// are not zero.
std::string localTimestamp() {
  gint64 now = g_get_real_time();
  std::time_t seconds = static_cast<std::time_t>(now / G_USEC_PER_SEC);
  int micros = static_cast<int>(now % G_USEC_PER_SEC);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                micros / 1000);
  std::string result = text;
  // With 42000 microseconds the text ends in ".042"; with 42007 it ends in ".042007".
  if (micros % 1000 != 0) {
    std::snprintf(text, sizeof text, "%03d", micros % 1000);
    result += text;
  }
  return result;
}

void appendBlock(const std::string& file, const std::string& block) {
  struct stat info {};
  // Checked before the write, so a file of exactly the limit still takes one more block, and the
  // append after that starts a new file.
  if (::stat(file.c_str(), &info) == 0 && info.st_size > CrashLog::kSizeLimit) {
    ::unlink(file.c_str());
  }
  // A symbolic link at this path makes the open fail and the block is dropped. The mode given here
  // counts only on creation, hence the fchmod for a file that already exists.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  if (writeFully(fd, block)) ::fsync(fd);
  ::close(fd);
}

// The lock is let go during each file write, so reporters can queue meanwhile. The flag is cleared
// under the same lock that found the queue empty; a block pushed later thus schedules a new
// callback and none is stranded.
gboolean drain(gpointer) {
  auto& s = crashLogState();
  while (true) {
    std::string block;
    std::optional<std::string> file;
    {
      std::lock_guard lock(s.mutex);
      if (s.pending.empty()) {
        s.drainScheduled = false;
        return G_SOURCE_REMOVE;
      }
      block = std::move(s.pending.front());
      s.pending.pop_front();
      file = s.file ? *s.file : std::nullopt;
    }
    if (file) appendBlock(*file, block);
  }
}

}  // namespace

std::optional<std::string> CrashLog::_resolve() {
  {
    std::lock_guard lock(crashLogState().mutex);
    if (crashLogState().file) return *crashLogState().file;
  }
  // The lookup runs outside the lock, so two threads may both make it; the first result stored
  // wins and both return that one.
  std::optional<std::string> file;
  try {
    if (auto dir = prefs::findSupportDir()) file = *dir + "/error.log";
  } catch (...) {
  }
  std::lock_guard lock(crashLogState().mutex);
  if (!crashLogState().file) crashLogState().file = file;
  return *crashLogState().file;
}

void CrashLog::install() {
  // The crash log only adds its own record: whatever reported these failures before (by
  // default a line on stderr) still does.
  async::FailureHandler previous = async::failureHandler();
  // Each call wraps the handler it finds, so a second call would record every failure twice.
  async::setFailureHandler([previous](const std::string& what, std::exception_ptr error) {
    std::string text = async::describe(error);
    record("uncaught", what.empty() ? text : what + ": " + text);
    if (previous) {
      previous(what, error);
    } else {
      async::defaultFailureReport(what, error);
    }
  });
}

void CrashLog::record(const std::string& tag, const std::string& error,
                      const std::optional<std::string>& stack) {
  try {
    appLogger.e("[" + tag + "] " + error);
  } catch (...) {
  }
  try {
    auto& s = crashLogState();
    {
      std::lock_guard lock(s.mutex);
      // The limit covers blocks for the file alone; later errors still go to the application log
      // above.
      if (s.writes >= kMaxWrites) return;
      ++s.writes;
    }
    std::string block = localTimestamp() + " [" + tag + "] " + error + "\n";
    if (stack) block += *stack + "\n";
    block += "\n";
    // Must come before the lock, which it takes itself and which is not recursive. The drain only
    // reads the kept path, so it has to be settled before the block is queued.
    _resolve();
    std::lock_guard lock(s.mutex);
    s.pending.push_back(std::move(block));
    if (!s.drainScheduled) {
      s.drainScheduled = true;
      g_idle_add(drain, nullptr);
    }
  } catch (...) {
  }
}

void CrashLog::record(const std::string& tag, std::exception_ptr error) {
  record(tag, async::describe(error));
}

async::Task<std::optional<std::string>> CrashLog::path() { co_return _resolve(); }

// The scheduled flag stays as it is: an idle callback already added will still run, find the queue
// empty and clear it.
void crash_log_detail::reset() {
  auto& s = crashLogState();
  std::lock_guard lock(s.mutex);
  s.writes = 0;
  s.file.reset();
  s.pending.clear();
}

}  // namespace client
