/*
 * Carries a suspended coroutine from arm() to a single resumption, either directly in wake() or
 * through a posted callback. The handle sits in a shared slot, and whoever empties it cancels a
 * resumption still posted.
 */
#include "platform/async/suspension.h"

#include "platform/async/cancel.h"
#include "platform/async/post.h"

namespace async::detail {

Suspension::~Suspension() { quiet(); }

bool Suspension::arm(std::coroutine_handle<> h, StopState* stop) {
  if (stop && stop->stopped()) {
    _stopped = true;
    _frozen = stop->halted();
    return false;
  }
  _slot = std::make_shared<std::coroutine_handle<>>(h);
  _woken = false;
  _stop = stop;
  if (_stop) _stop->listen(this);
  return true;
}

void Suspension::quiet() {
  if (_stop) {
    _stop->unlisten(this);
    _stop = nullptr;
  }
  if (_slot) *_slot = {};
}

void Suspension::disarm() { quiet(); }

void Suspension::wake() {
  if (!armed()) return;
  if (deliveringStop()) {
    wakeLater();
    return;
  }
  std::coroutine_handle<> h = *_slot;
  // Done before resuming, since the coroutine may destroy this awaiter as it runs on.
  quiet();
  h.resume();
}

void Suspension::wakeLater() {
  if (!armed()) return;
  // Makes armed() false, so a second wake posts nothing, while the slot stays filled for the
  // callback.
  _woken = true;
  std::shared_ptr<std::coroutine_handle<>> slot = _slot;
  // Shared ownership keeps the stop state readable in the callback even if its scope has gone by
  // then.
  std::shared_ptr<StopState> stop = _stop ? _stop->shared_from_this() : nullptr;
  if (_stop) {
    _stop->unlisten(this);
    _stop = nullptr;
  }
  post([slot, stop] {
    if (!*slot) return;
    // Halted since: the coroutine stays where it is until its scope destroys it.
    if (stop && stop->halted()) return;
    std::coroutine_handle<> h = std::exchange(*slot, {});
    h.resume();
  });
}

void Suspension::onStop() {
  _stopped = true;
  // StopState unlinked us already; wakeLater() needs the state to see a later halt.
  const bool halted = _stop->halted();
  // Undone first, so the awaited event cannot also fire before the posted resumption.
  abandon();
  if (halted) {
    _stop = nullptr;
    if (_slot) *_slot = {};
    return;
  }
  wakeLater();
  _stop = nullptr;
}

void Suspension::throwIfStopped() const {
  if (_stopped) throw Cancelled();
}

}  // namespace async::detail
