#pragma once
// An in-memory ring of the last 500 log records, which the debug-log page lists and which users
// export to send to support. The application context owns the program's one, which the logger
// fills (AppLogger::KeepIn); nothing here reaches the disk. Safe to use from any thread.
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace client {

enum class LogLevel { debug, info, warning, error };

// "D", "I", "W" or "E".
const char* levelLetter(LogLevel level);

class LogEntry {
 public:
  LogEntry(std::chrono::system_clock::time_point time, LogLevel level, std::string message)
      : time(time), level(level), message(std::move(message)) {}

  // Local time as hh:mm:ss.
  std::string timeStr() const;

  // Not const, so that lists of entries can be assigned; nothing changes an entry once made.
  std::chrono::system_clock::time_point time;
  LogLevel level;
  std::string message;
};

class LogBuffer {
 public:
  static constexpr std::size_t kCapacity = 500;

  LogBuffer() = default;
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;

  // Appends an entry stamped with the current time, dropping the oldest beyond the capacity.
  void add(LogLevel level, std::string message);
  // A copy, oldest first; later additions do not change it.
  std::vector<LogEntry> entries() const;
  void clear();

  // One piece per entry: time, " [", level letter, "] ", message, "\n".
  std::string exportText() const;
  // The export as gzip (level 6) in base64, or none when there is nothing to export.
  std::optional<std::string> exportCompressed() const;

 private:
  mutable std::mutex _mutex;
  std::deque<LogEntry> _entries;
};

}  // namespace client
