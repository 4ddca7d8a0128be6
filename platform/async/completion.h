#pragma once
#include <memory>

#include "platform/async/one_shot.h"
#include "platform/async/shared.h"

namespace async {

// A one-shot value that coroutines await and a callback sets. Copies share the value, so a
// callback may hold one after the awaiting coroutine is gone.
template <class T = void>
class Completion {
 public:
  Completion() : _state(std::make_shared<detail::OneShot<T>>()) {}

  template <class... A>
  void set(A&&... value) const {
    detail::Result<T> r;
    r.setValue(std::forward<A>(value)...);
    _state->complete(std::move(r));
  }
  void fail(std::exception_ptr error) const { _state->fail(std::move(error)); }
  bool done() const { return _state->done(); }

  Task<T> wait() const { return detail::awaitOneShot<T>(_state); }
  // The same wait as a handle of work already under way: any holder may await it, or drop it.
  Shared<T> shared() const { return Shared<T>(_state); }
  detail::OneShotAwaiter<T> operator co_await() const { return detail::OneShotAwaiter<T>(_state); }

 private:
  std::shared_ptr<detail::OneShot<T>> _state;
};

}  // namespace async
