#include "client/services/app_logger.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "client/services/outside_text.h"
#include "client/services/utf8.h"

namespace client {
namespace {

// The buffer the logger fills, if any. Worker threads log too, hence the lock.
std::mutex targetMutex;
LogBuffer* target = nullptr;

const char* emojiOf(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "\U0001F41B";
    case LogLevel::info: return "\U0001F4A1";
    case LogLevel::warning: return "\u26A0\uFE0F";
    case LogLevel::error: return "\u26D4";
  }
  return "";
}

int colourOf(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return 0;
    case LogLevel::info: return 12;
    case LogLevel::warning: return 208;
    case LogLevel::error: return 196;
  }
  return 0;
}

std::string border(const char* corner) {
  std::string line = corner;
  for (int i = 0; i < 119; ++i) line += "\u2500";
  return line;
}

// The cleaning runs on every line logged: plain scans, no pattern engine kept in memory for it.

// Without the colour codes (ESC "[" digits and ";" "m"); anything else that starts like one stays.
std::string withoutColourCodes(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\x1B' && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < line.size() && ((line[j] >= '0' && line[j] <= '9') || line[j] == ';')) ++j;
      if (j < line.size() && line[j] == 'm') {
        i = j + 1;
        continue;
      }
    }
    out += line[i++];
  }
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The length of the frame character at the start of `text` (box corners, edges and lines, or their
// plain stand-ins), or 0.
std::size_t frameCharAt(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == '|')) return 1;
  for (std::string_view c : {"\u250C", "\u2514", "\u251C", "\u2502", "\u2500"}) {
    if (text.substr(0, c.size()) == c) return c.size();
  }
  return 0;
}

// A line of the frame alone: frame characters, then at most white space.
bool isFrameLine(std::string_view line) {
  std::size_t at = 0;
  while (std::size_t n = frameCharAt(line.substr(at))) at += n;
  if (at == 0) return false;
  for (; at < line.size(); ++at) {
    if (!isSpace(line[at])) return false;
  }
  return true;
}

// Without the frame's left edge and the one space after it.
std::string withoutLeftEdge(std::string line) {
  std::size_t edge = 0;
  if (line.rfind("\u2502", 0) == 0) edge = std::string_view("\u2502").size();
  else if (!line.empty() && line[0] == '|') edge = 1;
  if (edge == 0) return line;
  if (edge < line.size() && isSpace(line[edge])) ++edge;
  return line.substr(edge);
}

std::vector<std::string> splitLogLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string> AppLogger::format(LogLevel level, const std::string& text) {
  std::vector<std::string> lines;
  lines.push_back(border("\u250C"));
  for (const auto& line : splitLogLines(text)) {
    lines.push_back(std::string("\u2502 ") + emojiOf(level) + " " + line);
  }
  lines.push_back(border("\u2514"));
  if (int colour = colourOf(level); colour != 0) {
    std::string before = "\x1B[38;5;" + std::to_string(colour) + "m";
    for (auto& line : lines) line = before + line + "\x1B[0m";
  }
  return lines;
}

void AppLogger::log(LogLevel level, const std::string& text) const {
  try {
    // The buffer wants NUL-free UTF-8; a malformed byte or a NUL becomes U+FFFD.
    std::string valid = isUtf8(text) ? text : toUtf8Lossy(text);
    for (size_t at = valid.find('\0'); at != std::string::npos; at = valid.find('\0', at)) {
      valid.replace(at, 1, "\xEF\xBF\xBD");
    }
    _BufferedOutput::output(level, format(level, valid));
  } catch (const std::exception& error) {
    std::fprintf(stdout, "logging failed: %s\n", error.what());
    std::fflush(stdout);
  } catch (...) {
    std::fprintf(stdout, "logging failed\n");
    std::fflush(stdout);
  }
}

std::string _BufferedOutput::clean(const std::vector<std::string>& lines) {
  std::string joined;
  bool any = false;
  for (const auto& raw : lines) {
    std::string line = withoutColourCodes(raw);
    if (isFrameLine(line)) continue;
    line = withoutLeftEdge(std::move(line));
    if (isBlank(line)) continue;
    if (any) joined += "\n";
    joined += line;
    any = true;
  }
  return joined;
}

void logProcessWarning(const std::string& text) { appLogger.w("[Process] " + forLog(text)); }

AppLogger::KeepIn::KeepIn(LogBuffer& buffer) {
  std::lock_guard lock(targetMutex);
  _previous = std::exchange(target, &buffer);
}

AppLogger::KeepIn::~KeepIn() {
  std::lock_guard lock(targetMutex);
  target = _previous;
}

void _BufferedOutput::output(LogLevel level, const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    std::string withBreak = line + "\n";
    std::fwrite(withBreak.data(), 1, withBreak.size(), stdout);
  }
  std::fflush(stdout);
  std::string message = clean(lines);
  if (message.empty()) return;
  // Held while the record goes in, so that a buffer given back is not written to meanwhile.
  std::lock_guard lock(targetMutex);
  if (target) target->add(level, std::move(message));
}

}  // namespace client
