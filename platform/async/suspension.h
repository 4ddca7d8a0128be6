#pragma once
// The base of every leaf awaiter (timers, GIO calls, events, joins, worker results).
//
// A suspension listens on the awaiting coroutine's stop state. A soft stop undoes the pending
// registration (abandon()) and posts the resumption, so the coroutine wakes on the main loop,
// never on the canceller's stack, and sees Cancelled. The resumption goes through a slot that the
// awaiter clears when it dies, so a wake-up posted before a hard stop finds nothing to resume.
// A halted stop state (Scope::stop) resumes nothing at all: its coroutines stay where they are
// suspended, or suspend for good at their next awaiting point, until their scope destroys them.
#include <coroutine>
#include <memory>
#include <utility>

#include "platform/async/stop_state.h"

namespace async::detail {

class Suspension : private StopListener {
 public:
  Suspension() = default;
  Suspension(const Suspension&) = delete;
  Suspension& operator=(const Suspension&) = delete;

 protected:
  ~Suspension();

  // From await_suspend: false (do not suspend) when the stop came already.
  bool arm(std::coroutine_handle<> h, StopState* stop);
  // What await_suspend answers when arm() refused: true (stay suspended, with nothing
  // registered) when the stop state is halted, false (resume and see Cancelled) after a soft stop.
  bool refused() const { return _frozen; }
  // Before a suspension that did not happen after all (await_suspend answering false).
  void disarm();
  bool armed() const { return _slot && *_slot && !_woken; }
  // The awaited thing happened: resume now (posted while a stop is being delivered).
  void wake();
  // Resume from the main loop.
  void wakeLater();
  bool stopped() const { return _stopped; }
  // From await_resume.
  void throwIfStopped() const;
  // Undo whatever the awaiter registered (timer, waiter list, GIO call); the coroutine is then
  // resumed with Cancelled.
  virtual void abandon() {}

 private:
  void onStop() final;
  void quiet();

  std::shared_ptr<std::coroutine_handle<>> _slot;
  StopState* _stop = nullptr;
  bool _stopped = false;
  bool _woken = false;
  bool _frozen = false;
};

// A suspension that a callback from outside completes (GIO, worker threads).
class CallbackWaiter : public Suspension {
 public:
  void completed() { wake(); }
};

}  // namespace async::detail
