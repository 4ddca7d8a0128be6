#pragma once
// Small helpers the home controller's files share.
#include <exception>
#include <string>

#include "client/services/app_logger.h"
#include "platform/async/cancel.h"
#include "platform/async/failure.h"
#include "platform/async/task.h"

namespace client::home {

// A page being closed is not a failure to log or to show: let it pass.
using async::rethrowIfCancelled;

// Runs a step and answers its failure (none when it succeeded; cancellation still passes).
inline async::Task<std::exception_ptr> failureOf(async::Task<void> step) {
  std::exception_ptr failure;
  try {
    co_await std::move(step);
  } catch (...) {
    failure = std::current_exception();
  }
  rethrowIfCancelled(failure);
  co_return failure;
}

// Runs a step whose failure does not matter to the caller (cancellation still passes).
inline async::Task<void> ignoringFailure(async::Task<void> step) {
  std::exception_ptr failure = co_await failureOf(std::move(step));
  (void)failure;
}

// Runs a step whose failure is only worth a warning (a full disk under a preference write), not
// an uncaught failure of the page's background work.
inline async::Task<void> warningOnFailure(async::Task<void> step, std::string what) {
  std::exception_ptr failure = co_await failureOf(std::move(step));
  if (failure) appLogger.w(what + async::describe(failure));
}

inline std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace client::home
