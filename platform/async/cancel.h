#pragma once
#include <exception>
#include <stdexcept>

namespace async {

// Thrown at an awaiting point once the scope that owns the coroutine has been cancelled.
struct Cancelled : std::exception {
  const char* what() const noexcept override { return "cancelled"; }
};

// Thrown by withTimeout() when the limit passes before the task finishes.
struct TimeoutError : std::runtime_error {
  TimeoutError() : std::runtime_error("timed out") {}
};

// True when the exception is a cancellation (which is not a failure worth reporting).
bool isCancellation(const std::exception_ptr& error) noexcept;

// For clean-up and background steps that swallow their failures: a cancellation still ends the
// caller.
void rethrowIfCancelled(const std::exception_ptr& error);

}  // namespace async
