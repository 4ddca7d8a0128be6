/*
 * Keeps simulated time and a map of callbacks keyed by due time and id, so the next one due is at
 * the front. Wall time is derived from the steady time: 1500 ms after construction, system_now()
 * is _wallStart plus 1.5 s.
 */
#include "platform/async/virtual_clock.h"

#include <glib.h>

#include "platform/glib/handles.h"

namespace async {

void drainMainContext() {
  auto context = glib::adopt(g_main_context_ref_thread_default());
  while (g_main_context_iteration(context.get(), FALSE)) {
  }
}

VirtualClock::VirtualClock()
    : _start(std::chrono::steady_clock::time_point{} + std::chrono::hours(1000)),
      _now(_start),
      _wallStart(std::chrono::system_clock::time_point{} + std::chrono::seconds(1767225600)) {}

std::chrono::system_clock::time_point VirtualClock::system_now() {
  return _wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(_now - _start);
}

Clock::TimerId VirtualClock::addTimer(std::chrono::milliseconds delay, std::function<void()> fn) {
  // A negative delay would give a key before _now, and advance() would then move time backwards.
  if (delay.count() < 0) delay = std::chrono::milliseconds(0);
  TimerId id = _next++;
  _timers.emplace(std::make_pair(_now + delay, id), std::move(fn));
  return id;
}

void VirtualClock::removeTimer(TimerId id) {
  for (auto it = _timers.begin(); it != _timers.end(); ++it) {
    if (it->first.second == id) {
      _timers.erase(it);
      return;
    }
  }
}

void VirtualClock::advance(std::chrono::milliseconds by) {
  const SteadyTime until = _now + by;
  drainMainContext();
  // With by = 100 ms, a timer that sets itself again every 40 ms fires at 40 and 80; the one due
  // at 120 stays.
  while (!_timers.empty() && _timers.begin()->first.first <= until) {
    auto it = _timers.begin();
    _now = it->first.first;
    // Moved out and erased before the call, because the callback may add or remove timers itself.
    std::function<void()> fn = std::move(it->second);
    _timers.erase(it);
    fn();
    drainMainContext();
  }
  _now = until;
  drainMainContext();
}

}  // namespace async
