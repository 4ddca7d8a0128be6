/*
 * Runs a callback once or repeatedly by registering with the clock anew for each firing. The
 * registered lambda holds the address of the heap-allocated state, so a Timer can be moved while a
 * firing is pending. An id of 0 means that nothing is registered, which active() and cancel() rely
 * on.
 */
#include "platform/async/timer.h"

#include "platform/async/clock.h"

namespace async {

struct Timer::State {
  std::shared_ptr<Clock> clock;
  std::chrono::milliseconds period{0};
  bool repeat = false;
  std::shared_ptr<std::function<void()>> fn;
  Clock::TimerId id = 0;

  void schedule() {
    id = clock->addTimer(period, [this] { fire(); });
  }
  void fire() {
    id = 0;
    // The callback may destroy this state: take what it needs first and touch nothing after.
    std::shared_ptr<std::function<void()>> call = fn;
    // Rescheduling comes before the call so that a cancel() from inside the callback finds the new
    // id and removes it.
    if (repeat) schedule();
    (*call)();
  }
  void cancel() {
    if (id) clock->removeTimer(std::exchange(id, 0));
  }
};

Timer::Timer(std::unique_ptr<State> s) : _state(std::move(s)) {}
Timer::Timer(Timer&&) noexcept = default;
Timer& Timer::operator=(Timer&& o) noexcept {
  if (this != &o) {
    // The clock's lambda points into the old state, so it must be removed before that state is
    // freed.
    cancel();
    _state = std::move(o._state);
  }
  return *this;
}
Timer::~Timer() { cancel(); }

Timer Timer::start(std::chrono::milliseconds period, bool repeat, std::function<void()> fn) {
  auto s = std::make_unique<State>();
  s->clock = clockPtr();
  s->period = period;
  s->repeat = repeat;
  s->fn = std::make_shared<std::function<void()>>(std::move(fn));
  s->schedule();
  return Timer(std::move(s));
}

Timer Timer::once(std::chrono::milliseconds delay, std::function<void()> fn) {
  return start(delay, false, std::move(fn));
}

Timer Timer::periodic(std::chrono::milliseconds period, std::function<void()> fn) {
  return start(period, true, std::move(fn));
}

void Timer::cancel() {
  if (_state) _state->cancel();
}

bool Timer::active() const { return _state && _state->id != 0; }

}  // namespace async
