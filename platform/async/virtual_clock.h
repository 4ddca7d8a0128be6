#pragma once
#include <map>
#include <utility>

#include "platform/async/clock.h"

namespace async {

// Virtual time for tests: time stands still until advance(), which fires the due timers in
// order of their due time (then of their creation), running the main loop's pending work between
// them, so that a coroutine woken by one timer can set the next one inside the same advance.
class VirtualClock : public Clock {
 public:
  VirtualClock();
  SteadyTime steady_now() override { return _now; }
  std::chrono::system_clock::time_point system_now() override;
  TimerId addTimer(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void removeTimer(TimerId id) override;

  void advance(std::chrono::milliseconds by);
  std::size_t pendingTimers() const { return _timers.size(); }

 private:
  SteadyTime _start;
  SteadyTime _now;
  std::chrono::system_clock::time_point _wallStart;
  TimerId _next = 1;
  std::map<std::pair<SteadyTime, TimerId>, std::function<void()>> _timers;
};

// Runs the calling thread's main context until it has nothing ready to dispatch.
void drainMainContext();

}  // namespace async
