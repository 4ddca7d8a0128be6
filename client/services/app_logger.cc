#include "client/services/app_logger.h"

#include <cstdio>
#include <exception>
#include <memory>

#include <glib.h>

#include "client/services/utf8.h"
#include "platform/glib/handles.h"

namespace client {
namespace {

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

using Regex = glib::Ref<GRegex>;

Regex compile(const char* pattern) {
  GError* raw = nullptr;
  Regex regex(g_regex_new(pattern, G_REGEX_OPTIMIZE, GRegexMatchFlags(0), &raw));
  glib::Error error(raw);
  if (!regex) throw std::runtime_error(std::string("log cleaning pattern: ") + (error ? error->message : "bad pattern"));
  return regex;
}

const GRegex* ansiRe() {
  static const Regex re = compile("\x1B\\[[0-9;]*m");
  return re.get();
}
const GRegex* decorationRe() {
  static const Regex re =
      compile("^[┌└├│─\\-+|]+\\s*$|^\x1B\\[[0-9;]*m[┌└├│─\\-+|]+");
  return re.get();
}
const GRegex* prefixRe() {
  static const Regex re = compile("^[│|]\\s?");
  return re.get();
}

std::string replaceAll(const GRegex* regex, const std::string& text) {
  gchar* replaced = g_regex_replace_literal(regex, text.c_str(), static_cast<gssize>(text.size()), 0,
                                            "", GRegexMatchFlags(0), nullptr);
  if (!replaced) return text;
  std::string result(replaced);
  g_free(replaced);
  return result;
}

bool matches(const GRegex* regex, const std::string& text) {
  return g_regex_match_full(regex, text.c_str(), static_cast<gssize>(text.size()), 0,
                            GRegexMatchFlags(0), nullptr, nullptr);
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
    // GRegex and the buffer want NUL-free UTF-8; a malformed byte or a NUL becomes U+FFFD.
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
    std::string line = replaceAll(ansiRe(), raw);
    if (matches(decorationRe(), line)) continue;
    line = replaceAll(prefixRe(), line);
    if (isBlank(line)) continue;
    if (any) joined += "\n";
    joined += line;
    any = true;
  }
  return joined;
}

void _BufferedOutput::output(LogLevel level, const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    std::string withBreak = line + "\n";
    std::fwrite(withBreak.data(), 1, withBreak.size(), stdout);
  }
  std::fflush(stdout);
  std::string message = clean(lines);
  if (!message.empty()) LogBuffer::instance().add(level, std::move(message));
}

}  // namespace client
