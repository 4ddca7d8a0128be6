/*
 * Keeps timers on the GLib main loop against a steady clock that can be pushed forward. Each
 * pending entry holds its due time, callback and current GSource, and the source carries only the
 * clock and the id, with which fire() finds the entry again. A skip moves the clock and rearms
 * what is pending, so callbacks still run from the loop, not inside skip().
 */
#include "skipping_clock.h"

#include <utility>

namespace tour {

namespace {
struct TourTimerRef {
  SkippingClock* clock;
  async::Clock::TimerId id;
};
}  // namespace

SkippingClock::~SkippingClock() {
  for (auto& [id, pending] : _pending) g_source_destroy(pending.source);
}

async::Clock::TimerId SkippingClock::addTimer(std::chrono::milliseconds delay, std::function<void()> fn) {
  TimerId id = _next++;
  Pending& pending = _pending[id];
  pending.due = steady_now() + std::max(delay, std::chrono::milliseconds(0));
  pending.fn = std::move(fn);
  arm(id, pending);
  return id;
}

void SkippingClock::removeTimer(TimerId id) {
  auto it = _pending.find(id);
  if (it == _pending.end()) return;
  g_source_destroy(it->second.source);
  _pending.erase(it);
}

void SkippingClock::skip(std::chrono::milliseconds by) {
  _skipped += by;
  for (auto& [id, pending] : _pending) {
    // A source keeps its old interval, so it is replaced: with 5 s left, a skip of 3 s rearms it
    // for 2 s.
    g_source_destroy(pending.source);
    arm(id, pending);
  }
}

void SkippingClock::arm(TimerId id, Pending& pending) {
  // Rounded up so that a timer does not fire early; an overdue one gets 0.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(pending.due - steady_now());
  GSource* source = g_timeout_source_new(static_cast<guint>(std::max<long long>(left.count(), 0)));
  g_source_set_callback(source, fire, new TourTimerRef{this, id}, [](gpointer data) { delete static_cast<TourTimerRef*>(data); });
  GMainContext* context = g_main_context_ref_thread_default();
  g_source_attach(source, context);
  g_main_context_unref(context);
  // The context holds its own reference, so the stored pointer stays valid until the source is
  // destroyed.
  g_source_unref(source);
  pending.source = source;
}

gboolean SkippingClock::fire(gpointer data) {
  auto* ref = static_cast<TourTimerRef*>(data);
  SkippingClock* self = ref->clock;
  auto it = self->_pending.find(ref->id);
  if (it == self->_pending.end()) return G_SOURCE_REMOVE;
  // Forgotten first, so that fn may add or remove timers freely.
  std::function<void()> fn = std::move(it->second.fn);
  self->_pending.erase(it);
  fn();
  return G_SOURCE_REMOVE;
}

}  // namespace tour
