#pragma once
// The clock and timer source every timer in the program goes through, so that tests can swap in
// VirtualClock and run minutes of timers without waiting.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace async {

class Clock {
 public:
  using TimerId = std::uint64_t;
  using SteadyTime = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // Elapsed time: the monotonic clock.
  virtual SteadyTime steady_now() = 0;
  // Wall time, for display only.
  virtual std::chrono::system_clock::time_point system_now() = 0;
  // Calls fn once after delay on this thread's main loop. Never calls fn from inside addTimer.
  virtual TimerId addTimer(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  // Removing a timer that fired or was removed already is harmless.
  virtual void removeTimer(TimerId id) = 0;
};

// GLib timeout sources on the thread-default main context.
class SystemClock : public Clock {
 public:
  SystemClock();
  ~SystemClock() override;
  SteadyTime steady_now() override;
  std::chrono::system_clock::time_point system_now() override;
  TimerId addTimer(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void removeTimer(TimerId id) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// The current clock (a SystemClock unless a test set another one).
Clock& clock();
std::shared_ptr<Clock> clockPtr();
// nullptr puts the system clock back.
void setClock(std::shared_ptr<Clock> clock);

}  // namespace async
