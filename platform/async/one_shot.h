#pragma once
// A result that arrives once and that any number of coroutines may await (each gets a copy).
#include <memory>

#include "platform/async/cancel.h"
#include "platform/async/result.h"
#include "platform/async/wait_list.h"

namespace async::detail {

template <class T>
struct OneShot {
  Result<T> result;
  WaitList waiters;

  bool done() const { return result.ready(); }
  // The first outcome wins; later ones are dropped.
  void complete(Result<T> r) {
    if (done()) return;
    result = std::move(r);
    waiters.wakeAll();
  }
  void fail(std::exception_ptr e) {
    Result<T> r;
    r.setError(std::move(e));
    complete(std::move(r));
  }
};

template <class T>
class OneShotAwaiter : public ListWaiter {
 public:
  explicit OneShotAwaiter(std::shared_ptr<OneShot<T>> state) : _state(std::move(state)) {}
  bool await_ready() const noexcept { return _state->done(); }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) {
    return enlist(h, _state->waiters, _state);
  }
  T await_resume() const {
    throwIfStopped();
    return _state->result.copy();
  }

 private:
  std::shared_ptr<OneShot<T>> _state;
};

template <class T>
Task<T> awaitOneShot(std::shared_ptr<OneShot<T>> state) {
  OneShotAwaiter<T> waiter(std::move(state));
  co_return co_await waiter;
}

}  // namespace async::detail
