#include "platform/async/clock.h"

#include <unordered_map>

#include <utility>

#include <glib.h>

#include "platform/glib/handles.h"

namespace async {

struct SystemClock::Impl {
  struct Entry {
    Impl* impl;
    TimerId id;
    std::function<void()> fn;
  };
  TimerId next = 1;
  std::unordered_map<TimerId, GSource*> sources;

  static gboolean fire(gpointer data) {
    auto* e = static_cast<Entry*>(data);
    // One-shot: forget the source first, so that fn may add or remove timers freely.
    std::function<void()> fn = std::move(e->fn);
    e->impl->sources.erase(e->id);
    fn();
    return G_SOURCE_REMOVE;
  }
  static void drop(gpointer data) { delete static_cast<Entry*>(data); }
};

SystemClock::SystemClock() : _impl(std::make_unique<Impl>()) {}

SystemClock::~SystemClock() {
  auto sources = std::move(_impl->sources);
  for (auto& [id, source] : sources) g_source_destroy(source);
}

Clock::SteadyTime SystemClock::steady_now() { return std::chrono::steady_clock::now(); }

std::chrono::system_clock::time_point SystemClock::system_now() {
  return std::chrono::system_clock::now();
}

Clock::TimerId SystemClock::addTimer(std::chrono::milliseconds delay, std::function<void()> fn) {
  TimerId id = _impl->next++;
  long ms = delay.count() < 0 ? 0 : static_cast<long>(delay.count());
  auto source = glib::adopt(g_timeout_source_new(static_cast<guint>(ms)));
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(source.get(), Impl::fire, new Impl::Entry{_impl.get(), id, std::move(fn)},
                        Impl::drop);
  g_source_attach(source.get(), glib::adopt(g_main_context_ref_thread_default()).get());
  // The attached context holds the source until it fires or is destroyed; the map only names it
  // while it is pending (fire() and removeTimer() take it out).
  _impl->sources.emplace(id, source.get());
  return id;
}

void SystemClock::removeTimer(TimerId id) {
  auto it = _impl->sources.find(id);
  if (it == _impl->sources.end()) return;
  GSource* source = it->second;
  _impl->sources.erase(it);
  g_source_destroy(source);
}

namespace {
std::shared_ptr<Clock>& current() {
  static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}
}  // namespace

Clock& clock() { return *current(); }
std::shared_ptr<Clock> clockPtr() { return current(); }

void setClock(std::shared_ptr<Clock> clock) {
  current() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

}  // namespace async
