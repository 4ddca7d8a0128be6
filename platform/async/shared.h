#pragma once
#include <exception>
#include <memory>
#include <stdexcept>

#include "platform/async/one_shot.h"
#include "platform/async/task.h"

namespace async {

// The handle of work that has already started (Scope::start(), a preference write): copyable;
// every holder may await it and gets a copy of the one result (or the one failure), and none has
// to. If the scope stops the work first, joiners get Cancelled.
template <class T>
class Shared {
 public:
  Shared() = default;
  explicit Shared(std::shared_ptr<detail::OneShot<T>> state) : _state(std::move(state)) {}

  bool valid() const { return bool(_state); }
  bool done() const { return _state && _state->done(); }
  Task<T> join() const { return detail::awaitOneShot<T>(state()); }
  detail::OneShotAwaiter<T> operator co_await() const { return detail::OneShotAwaiter<T>(state()); }

 private:
  // An empty handle joins as a failure, not a crash.
  std::shared_ptr<detail::OneShot<T>> state() const {
    if (_state) return _state;
    auto failed = std::make_shared<detail::OneShot<T>>();
    failed->fail(std::make_exception_ptr(std::logic_error("joined an empty Shared")));
    return failed;
  }
  std::shared_ptr<detail::OneShot<T>> _state;
};

// Waits until `work` has ended, however it ended: its value or failure is dropped, and only the
// waiter's own cancellation is passed on.
template <class T>
Task<void> whenEnded(Shared<T> work) {
  std::exception_ptr failure;
  try {
    co_await work;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && !work.done()) std::rethrow_exception(failure);
}

}  // namespace async
