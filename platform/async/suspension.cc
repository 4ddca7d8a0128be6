#include "platform/async/suspension.h"

#include "platform/async/cancel.h"
#include "platform/async/post.h"

namespace async::detail {

Suspension::~Suspension() { quiet(); }

bool Suspension::arm(std::coroutine_handle<> h, StopState* stop) {
  if (stop && stop->stopped()) {
    _stopped = true;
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
  quiet();
  h.resume();
}

void Suspension::wakeLater() {
  if (!armed()) return;
  if (_stop) {
    _stop->unlisten(this);
    _stop = nullptr;
  }
  _woken = true;
  std::shared_ptr<std::coroutine_handle<>> slot = _slot;
  post([slot] {
    if (!*slot) return;
    std::coroutine_handle<> h = std::exchange(*slot, {});
    h.resume();
  });
}

void Suspension::onStop() {
  _stopped = true;
  _stop = nullptr;  // StopState unlinked us already
  abandon();
  wakeLater();
}

void Suspension::throwIfStopped() const {
  if (_stopped) throw Cancelled();
}

}  // namespace async::detail
