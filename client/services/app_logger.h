#pragma once
// The one application logger, which every layer and worker thread reaches. Every record is printed
// framed (and, above debug, coloured) to standard output and kept, cleaned of that decoration, in
// the log buffer it was given (the context's, from main); without one it only prints.
// Callers begin their texts with a bracketed tag of their area, such as "[Startup] ".
#include <string>
#include <vector>

#include "client/services/log_buffer.h"

namespace client {

class AppLogger {
 public:
  void d(const std::string& text) const { log(LogLevel::debug, text); }
  void i(const std::string& text) const { log(LogLevel::info, text); }
  void w(const std::string& text) const { log(LogLevel::warning, text); }
  void e(const std::string& text) const { log(LogLevel::error, text); }

  // Never fails its caller, whatever the text.
  void log(LogLevel level, const std::string& text) const;

  // The printed lines of a record: top border, one framed line per line of the text, bottom
  // border; coloured above debug.
  static std::vector<std::string> format(LogLevel level, const std::string& text);

  // While it lives, the logger keeps its records in `buffer` (after printing them); before, it
  // only prints. The latest one made is filled; when it goes, the one before it is again.
  class KeepIn {
   public:
    explicit KeepIn(LogBuffer& buffer);
    ~KeepIn();
    KeepIn(const KeepIn&) = delete;
    KeepIn& operator=(const KeepIn&) = delete;

   private:
    LogBuffer* _previous;
  };
};

// Hands printed lines to standard output and their cleaned form to the logger's log buffer.
class _BufferedOutput {
 public:
  static void output(LogLevel level, const std::vector<std::string>& lines);
  // The lines without colour escapes, frames and blank lines, joined by "\n"; empty when none
  // remains.
  static std::string clean(const std::vector<std::string>& lines);
};

inline constexpr AppLogger appLogger{};

// Where the client's child processes tell of output they dropped (proc::RunOptions::warn): this
// log, as a warning of the area "[Process]".
void logProcessWarning(const std::string& text);

}  // namespace client
