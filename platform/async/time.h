#pragma once
// Waiting on the current clock: sleep() and withTimeout(); the callback Timer is in timer.h.
#include <chrono>

#include "platform/async/cancel.h"
#include "platform/async/clock.h"
#include "platform/async/suspension.h"
#include "platform/async/task.h"
#include "platform/async/timer.h"

namespace async {

Task<void> sleep(std::chrono::milliseconds delay);
// Lets the main loop handle what has come in meanwhile (input, redraws) and resumes on its next
// turn. Unlike sleep(0) it does not wait for the clock, so a virtual clock that nobody advances
// does not hold it.
Task<void> nextTurn();

namespace detail {

class SleepAwaiter : public Suspension {
 public:
  explicit SleepAwaiter(std::chrono::milliseconds delay) : _delay(delay) {}
  ~SleepAwaiter() { abandon(); }
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) {
    if (!arm(h, rawStopOf(h))) return refused();
    start();
    return true;
  }
  void await_resume() const { throwIfStopped(); }

 private:
  void start();
  void abandon() override;

  std::chrono::milliseconds _delay;
  std::shared_ptr<Clock> _clock;
  Clock::TimerId _id = 0;
};

class TurnAwaiter : public Suspension {
 public:
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) {
    if (!arm(h, rawStopOf(h))) return refused();
    wakeLater();
    return true;
  }
  void await_resume() const { throwIfStopped(); }
};

// Runs the task as a child; when the limit passes first the child is stopped hard (its frame is
// destroyed, which cancels what it waits on) and the caller gets TimeoutError.
template <class T>
class TimeoutAwaiter {
 public:
  TimeoutAwaiter(Task<T> task, std::chrono::milliseconds limit)
      : _task(std::move(task)), _limit(limit) {}
  TimeoutAwaiter(const TimeoutAwaiter&) = delete;
  TimeoutAwaiter& operator=(const TimeoutAwaiter&) = delete;
  ~TimeoutAwaiter() { removeTimer(); }

  bool await_ready() const noexcept { return !_task.valid(); }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> parent) {
    auto h = _task.handle();
    auto& p = h.promise();
    p.stop = stopOf(parent);
    _stop = p.stop.get();
    p.continuation = parent;
    if (runInline(h, p)) return false;
    armTimer(parent);
    return true;
  }
  T await_resume() {
    removeTimer();
    if (_timedOut) {
      if (_stop && _stop->stopped()) throw Cancelled();
      throw TimeoutError();
    }
    if (!_task.valid()) throw std::logic_error("withTimeout of an empty task");
    return _task.handle().promise().result.take();
  }

 private:
  void armTimer(std::coroutine_handle<> parent) {
    _clock = clockPtr();
    _id = _clock->addTimer(_limit, [this, parent] {
      _id = 0;
      // A halted scope resumes nothing: the frame waits for its scope to destroy it.
      if (_stop && _stop->halted()) return;
      _timedOut = true;
      _task = Task<T>();
      parent.resume();
    });
  }
  void removeTimer() {
    if (_id) _clock->removeTimer(std::exchange(_id, 0));
  }

  Task<T> _task;
  std::chrono::milliseconds _limit;
  std::shared_ptr<Clock> _clock;
  Clock::TimerId _id = 0;
  StopState* _stop = nullptr;
  bool _timedOut = false;
};

}  // namespace detail

template <class T>
Task<T> withTimeout(Task<T> task, std::chrono::milliseconds limit) {
  detail::TimeoutAwaiter<T> waiter(std::move(task), limit);
  co_return co_await waiter;
}

}  // namespace async
