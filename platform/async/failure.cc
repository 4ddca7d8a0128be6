/*
 * Routes failures to one process-wide handler, or to stderr while none is set.
 */
#include "platform/async/failure.h"

#include <glib.h>

namespace async {
namespace {
// A function-local static is built on first use, so a handler can be set or called during static
// initialisation.
FailureHandler& handler() {
  static FailureHandler h;
  return h;
}
}  // namespace

void setFailureHandler(FailureHandler h) { handler() = std::move(h); }

FailureHandler failureHandler() { return handler(); }

void defaultFailureReport(const std::string& what, std::exception_ptr error) noexcept {
  try {
    // Building the text may throw, and an exception leaving a noexcept function would end the
    // program.
    g_printerr("[Async] %s failed: %s\n", what.empty() ? "task" : what.c_str(), describe(error).c_str());
  } catch (...) {
  }
}

std::string describe(const std::exception_ptr& error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void reportFailure(const std::string& what, std::exception_ptr error) noexcept {
  try {
    if (handler()) {
      handler()(what, error);
      return;
    }
    defaultFailureReport(what, error);
  } catch (...) {
    // A failing failure handler has nowhere left to report to.
  }
}

}  // namespace async
