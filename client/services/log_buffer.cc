/*
 * Keeps recent log records in memory and turns them into plain or compressed text. Adding prepares
 * the entry before taking the lock, and exporting works on a copy, so formatting and compression
 * never hold up threads that log.
 */
#include "client/services/log_buffer.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include <glib.h>
#include <zlib.h>

#include "client/services/base64.h"
#include "client/services/utf8.h"

namespace client {
namespace {

std::string gzip(const std::string& text) {
  z_stream stream{};
  // 15-bit window plus 16 selects the gzip wrapper.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzip: deflateInit2 failed");
  }
  // deflateBound gives the worst-case size for this input, so one deflate call with Z_FINISH has
  // room for everything and no output loop is needed.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  size_t produced = stream.total_out;
  deflateEnd(&stream);
  // Checked after deflateEnd, so the stream's memory is released on failure too.
  if (result != Z_STREAM_END) throw std::runtime_error("gzip: deflate did not finish");
  out.resize(produced);
  return out;
}

}  // namespace

const char* levelLetter(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "D";
    case LogLevel::info: return "I";
    case LogLevel::warning: return "W";
    case LogLevel::error: return "E";
  }
  // Reached only by a value outside the enum.
  return "?";
}

std::string LogEntry::timeStr() const {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

void LogBuffer::add(LogLevel level, std::string message) {
  // Repaired before storing, so that the page and the export get valid UTF-8.
  if (!isUtf8(message)) message = toUtf8Lossy(message);
  LogEntry entry(std::chrono::system_clock::now(), level, std::move(message));
  std::lock_guard lock(_mutex);
  _entries.push_back(std::move(entry));
  while (_entries.size() > kCapacity) _entries.pop_front();
}

std::vector<LogEntry> LogBuffer::entries() const {
  std::lock_guard lock(_mutex);
  // The copy is complete before the lock is released.
  return {_entries.begin(), _entries.end()};
}

void LogBuffer::clear() {
  std::lock_guard lock(_mutex);
  _entries.clear();
}

std::string LogBuffer::exportText() const {
  std::string out;
  // A warning at five past nine becomes "09:05:00 [W] message".
  for (const auto& entry : entries()) {
    out += entry.timeStr();
    out += " [";
    out += levelLetter(entry.level);
    out += "] ";
    out += entry.message;
    out += "\n";
  }
  return out;
}

std::optional<std::string> LogBuffer::exportCompressed() const {
  std::string text = exportText();
  // Each entry adds at least its time and level, so the text is blank only when the buffer is
  // empty.
  if (isBlank(text)) return std::nullopt;
  return base64Encode(gzip(text));
}

}  // namespace client
