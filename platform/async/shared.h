#pragma once
#include <memory>

#include "platform/async/one_shot.h"

namespace async {

// The handle of work started with Scope::start(): copyable; every holder may await it and gets
// a copy of the one result (or the one failure). If the scope stops the work first, joiners get
// Cancelled.
template <class T>
class Shared {
 public:
  Shared() = default;
  explicit Shared(std::shared_ptr<detail::OneShot<T>> state) : _state(std::move(state)) {}

  bool valid() const { return bool(_state); }
  bool done() const { return _state && _state->done(); }
  Task<T> join() const { return detail::awaitOneShot<T>(_state); }
  detail::OneShotAwaiter<T> operator co_await() const { return detail::OneShotAwaiter<T>(_state); }

 private:
  std::shared_ptr<detail::OneShot<T>> _state;
};

}  // namespace async
