#pragma once
// attempt(): "run this, keep its failure for after the catch". GCC 12 allows no co_await inside a
// handler, so code that reacts to a failure by awaiting (a retry, a clean-up, a report) needs the
// failure carried out of the try block. A cancellation is not a failure: it goes on up, so that
// the caller stops as everything else in its scope does.
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/async/cancel.h"
#include "platform/async/failure.h"
#include "platform/async/task.h"

namespace async {

// A value, or the failure that took its place.
template <class T>
class [[nodiscard]] Outcome {
 public:
  static Outcome of(T value) {
    Outcome o;
    o._value.emplace(std::move(value));
    return o;
  }
  static Outcome failedWith(std::exception_ptr failure) {
    Outcome o;
    o._failure = std::move(failure);
    return o;
  }

  bool ok() const { return !_failure; }
  explicit operator bool() const { return ok(); }
  const std::exception_ptr& failure() const { return _failure; }
  // The failure's text, for log lines and messages; "" when there is none.
  std::string describe() const { return _failure ? async::describe(_failure) : std::string(); }
  // Rethrows the failure, for callers that now want it to travel on.
  void rethrow() const {
    if (_failure) std::rethrow_exception(_failure);
  }

  // The value; rethrows the failure when there is no value.
  T& value() & {
    rethrow();
    return *_value;
  }
  const T& value() const& {
    rethrow();
    return *_value;
  }
  T&& value() && {
    rethrow();
    return std::move(*_value);
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  Outcome() = default;
  std::optional<T> _value;
  std::exception_ptr _failure;
};

template <>
class [[nodiscard]] Outcome<void> {
 public:
  static Outcome done() { return Outcome(); }
  static Outcome failedWith(std::exception_ptr failure) {
    Outcome o;
    o._failure = std::move(failure);
    return o;
  }

  bool ok() const { return !_failure; }
  explicit operator bool() const { return ok(); }
  const std::exception_ptr& failure() const { return _failure; }
  std::string describe() const { return _failure ? async::describe(_failure) : std::string(); }
  void rethrow() const {
    if (_failure) std::rethrow_exception(_failure);
  }

 private:
  std::exception_ptr _failure;
};

// Awaits the task and answers its value or its failure; a cancellation is rethrown.
template <class T>
Task<Outcome<T>> attempt(Task<T> task) {
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await std::move(task);
    } catch (...) {
      failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    co_return failure ? Outcome<void>::failedWith(std::move(failure)) : Outcome<void>::done();
  } else {
    std::optional<T> value;
    try {
      value.emplace(co_await std::move(task));
    } catch (...) {
      failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (failure) co_return Outcome<T>::failedWith(std::move(failure));
    co_return Outcome<T>::of(std::move(*value));
  }
}

}  // namespace async
