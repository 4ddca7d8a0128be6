#pragma once
// Real time that a walk can jump ahead: timers fire as the system clock would fire them, and
// skip() moves the clock on at once, so that a 5 s poll need not be waited for while the real
// processes and servers around the client keep their own pace.
#include <map>

#include <glib.h>

#include "platform/async/clock.h"

namespace tour {

class SkippingClock : public async::Clock {
 public:
  ~SkippingClock() override;
  SteadyTime steady_now() override { return std::chrono::steady_clock::now() + _skipped; }
  std::chrono::system_clock::time_point system_now() override {
    return std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(_skipped);
  }
  TimerId addTimer(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void removeTimer(TimerId id) override;

  // Everything due within `by` fires on the main loop's next turns.
  void skip(std::chrono::milliseconds by);

 private:
  struct Pending {
    SteadyTime due;
    std::function<void()> fn;
    GSource* source = nullptr;
  };
  void arm(TimerId id, Pending& pending);
  static gboolean fire(gpointer data);

  std::chrono::steady_clock::duration _skipped{0};
  TimerId _next = 1;
  std::map<TimerId, Pending> _pending;
};

}  // namespace tour
