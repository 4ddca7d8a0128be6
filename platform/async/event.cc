/*
 * Implements a resettable flag that coroutines await. The flag and its waiter list live in a
 * shared state, which each waiting coroutine holds too, so a waiter can still look at it after the
 * Event is destroyed.
 */
#include "platform/async/event.h"

#include "platform/async/cancel.h"

namespace async {
namespace {

class EventAwaiter : public detail::ListWaiter {
 public:
  explicit EventAwaiter(std::shared_ptr<Event::State> state) : _state(std::move(state)) {}
  bool await_ready() const noexcept { return _state->set; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) {
    return enlist(h, _state->waiters, _state);
  }
  void await_resume() const {
    throwIfStopped();
    // A signalled waiter returns normally even if reset() cleared the flag before it resumed.
    if (!signalled() && !_state->set) throw Cancelled();
  }

 private:
  std::shared_ptr<Event::State> _state;
};

Task<void> waitFor(std::shared_ptr<Event::State> state) {
  EventAwaiter waiter(std::move(state));
  co_await waiter;
}

}  // namespace

Event::Event() : _state(std::make_shared<State>()) {}
Event::~Event() { _state->waiters.wakeAll(false); }

void Event::set() {
  _state->set = true;
  _state->waiters.wakeAll();
}

void Event::reset() { _state->set = false; }
bool Event::isSet() const { return _state->set; }
Task<void> Event::wait() { return waitFor(_state); }

}  // namespace async
