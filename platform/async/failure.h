#pragma once
#include <exception>
#include <functional>
#include <string>

namespace async {

// Where failures of spawned work go (the crash log, once the application installs its handler).
// Without a handler they are printed to stderr. Cancellation is not a failure and is not reported.
using FailureHandler = std::function<void(const std::string& what, std::exception_ptr)>;
void setFailureHandler(FailureHandler handler);
// The handler in place (empty when none), so that a new one can pass failures on to it.
FailureHandler failureHandler();
// The report made when no handler is set: one line on stderr.
void defaultFailureReport(const std::string& what, std::exception_ptr error) noexcept;

// Hands a failure to the handler; never throws.
void reportFailure(const std::string& what, std::exception_ptr error) noexcept;

// The text of an exception, for log lines.
std::string describe(const std::exception_ptr& error);

}  // namespace async
