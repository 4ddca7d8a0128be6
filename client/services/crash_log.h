#pragma once
// error.log in the support directory: the errors of start-up and every error nobody else
// handled, kept so that a user can send them to support even when the client cannot start.
// Everything here is best effort and never fails its caller.
#include <exception>
#include <optional>
#include <string>

#include "platform/async/task.h"

namespace client {

class CrashLog {
 public:
  static constexpr int kMaxWrites = 40;
  static constexpr long kSizeLimit = 262144;
  // Tag of the errors the UI toolkit layer reports (exceptions escaping signal handlers).
  static constexpr const char* kToolkitTag = "gtk";

  // Records the failures that no coroutine caught ("uncaught"), then hands them on to the
  // handler that was there before (or the default report). The toolkit's own hook is installed
  // by the UI library (installToolkitErrorHook).
  static void install();
  // Logs "[tag] error" at error level and schedules the block's write; returns at once.
  static void record(const std::string& tag, const std::string& error,
                     const std::optional<std::string>& stack = std::nullopt);
  static void record(const std::string& tag, std::exception_ptr error);
  // The file's path, or none without a support directory.
  static async::Task<std::optional<std::string>> path();

 private:
  static std::optional<std::string> _resolve();
};

}  // namespace client
