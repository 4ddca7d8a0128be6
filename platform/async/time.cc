/*
 * Suspends a coroutine until a clock timer fires or the main loop takes another turn.
 */
#include "platform/async/time.h"

namespace async {

namespace detail {

void SleepAwaiter::start() {
  _clock = clockPtr();
  _id = _clock->addTimer(_delay, [this] {
    // Cleared before wake(), which may destroy this awaiter, so abandon() leaves the fired timer
    // alone.
    _id = 0;
    wake();
  });
}

void SleepAwaiter::abandon() {
  if (_id) _clock->removeTimer(std::exchange(_id, 0));
}

}  // namespace detail

Task<void> sleep(std::chrono::milliseconds delay) {
  detail::SleepAwaiter waiter(delay);
  co_await waiter;
}

Task<void> nextTurn() {
  detail::TurnAwaiter waiter;
  co_await waiter;
}

}  // namespace async
