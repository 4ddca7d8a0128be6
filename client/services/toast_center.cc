/*
 * Keeps the live toasts and moves each through its phases with one-shot timers. The timers carry
 * the toast's id, not its entry, and look it up again when they fire. A tap and an expired
 * duration both end in dismiss(), which starts the exit timer that leads to remove().
 */
#include "client/services/toast_center.h"

#include <algorithm>

#include "platform/async/timer.h"

namespace client {

struct ToastCenter::Entry {
  Toast toast;
  std::optional<async::Timer> entered;
  std::optional<async::Timer> due;
  std::optional<async::Timer> left;
};

ToastCenter::Duration ToastCenter::defaultDuration(ToastKind kind) {
  return kind == ToastKind::error ? Duration(4000) : Duration(3000);
}

ToastCenter::ToastCenter() = default;
// Defined here because destroying the list's unique_ptrs needs the complete Entry.
ToastCenter::~ToastCenter() = default;

int ToastCenter::show(ToastKind kind, std::string message, std::optional<Duration> duration) {
  auto entry = std::make_unique<Entry>();
  Entry& e = *entry;
  e.toast.id = ++_next;
  e.toast.kind = kind;
  e.toast.message = std::move(message);
  e.toast.duration = duration.value_or(defaultDuration(kind));
  const int id = e.toast.id;
  e.entered.emplace(async::Timer::once(enterDuration, [this, id] {
    for (auto& x : _entries) {
      if (x->toast.id == id && x->toast.phase == Phase::entering) setPhase(*x, Phase::shown);
    }
  }));
  // With the default 3000 ms, a toast is shown at 260 ms, leaves at 3000 and is removed at 3200.
  e.due.emplace(async::Timer::once(e.toast.duration, [this, id] { dismiss(id); }));
  _entries.push_back(std::move(entry));
  changed.emit(e.toast);
  return id;
}

void ToastCenter::dismiss(int id) {
  auto it = std::find_if(_entries.begin(), _entries.end(),
                         [id](const auto& e) { return e->toast.id == id; });
  if (it == _entries.end()) return;
  Entry& e = **it;
  // Without this check a second tap would replace the running exit timer and postpone the removal.
  if (e.toast.phase == Phase::leaving || e.toast.phase == Phase::removed) return;
  // A toast given 100 ms leaves while still entering, so its entrance timer must not fire
  // afterwards.
  if (e.entered) e.entered->cancel();
  if (e.due) e.due->cancel();
  e.left.emplace(async::Timer::once(exitDuration, [this, id] { remove(id); }));
  setPhase(e, Phase::leaving);
}

void ToastCenter::setPhase(Entry& e, Phase phase) {
  e.toast.phase = phase;
  changed.emit(e.toast);
}

void ToastCenter::remove(int id) {
  auto it = std::find_if(_entries.begin(), _entries.end(),
                         [id](const auto& e) { return e->toast.id == id; });
  if (it == _entries.end()) return;
  // Listeners are told after the entry has left the list; the entry itself (with the exit timer
  // whose callback this is) goes at the end of this function.
  std::unique_ptr<Entry> gone = std::move(*it);
  _entries.erase(it);
  gone->toast.phase = Phase::removed;
  changed.emit(gone->toast);
}

std::list<ToastCenter::Toast> ToastCenter::toasts() const {
  std::list<Toast> out;
  for (const auto& e : _entries) out.push_back(e->toast);
  return out;
}

std::optional<ToastCenter::Toast> ToastCenter::find(int id) const {
  for (const auto& e : _entries) {
    if (e->toast.id == id) return e->toast;
  }
  return std::nullopt;
}

}  // namespace client
