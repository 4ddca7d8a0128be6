#pragma once
// Running one exchange in a test: to its end (blockOn), or in the background while the test
// moves virtual time.
#include <exception>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "platform/async/run.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/http/error.h"

namespace http_test {

template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
};

template <class T>
async::Task<void> capture(async::Task<T> task, std::shared_ptr<Outcome<T>> out) {
  try {
    auto value = co_await std::move(task);
    out->value = std::move(value);
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

// Starts the task in the scope and hands back where its outcome will land.
template <class T>
std::shared_ptr<Outcome<T>> startIn(async::Scope& scope, async::Task<T> task) {
  auto out = std::make_shared<Outcome<T>>();
  scope.spawn(capture<T>(std::move(task), out));
  return out;
}

// The http::Error a task ends with (a test failure when it succeeds or fails otherwise).
template <class T>
http::Error failureOf(async::Task<T> task) {
  try {
    async::blockOn(std::move(task));
  } catch (const http::Error& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected failure " << e.what();
    throw;
  }
  ADD_FAILURE() << "the exchange succeeded";
  throw std::logic_error("no failure");
}

inline http::Error errorOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const http::Error& e) {
    return e;
  }
}

}  // namespace http_test
