/*
 * Keeps an intrusive list of listeners and empties it when a stop comes. stop() delivers once;
 * halt() clears the stopped flag so that listeners added after a soft stop are told too. While
 * either delivers, a per-thread count makes deliveringStop() true.
 */
#include "platform/async/stop_state.h"

#include "platform/async/cancel.h"

namespace async {

bool isCancellation(const std::exception_ptr& error) noexcept {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const Cancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

void rethrowIfCancelled(const std::exception_ptr& error) {
  if (isCancellation(error)) std::rethrow_exception(error);
}

}  // namespace async

namespace async::detail {
namespace {
// A count rather than a flag: when a stop nested in another ends, 2 drops to 1 and the outer
// delivery still shows.
thread_local int t_delivering = 0;
}

bool deliveringStop() { return t_delivering > 0; }
DeliveringStop::DeliveringStop() { ++t_delivering; }
DeliveringStop::~DeliveringStop() { --t_delivering; }

void StopState::listen(StopListener* l) {
  if (l->_listening) return;
  l->_prev = nullptr;
  l->_next = _head;
  if (_head) _head->_prev = l;
  _head = l;
  l->_listening = true;
}

void StopState::unlisten(StopListener* l) {
  if (!l->_listening) return;
  if (l->_prev) l->_prev->_next = l->_next;
  else _head = l->_next;
  if (l->_next) l->_next->_prev = l->_prev;
  l->_prev = l->_next = nullptr;
  l->_listening = false;
}

void StopState::halt() {
  if (_halted) return;
  // Set before stop(), because listeners read halted() inside onStop().
  _halted = true;
  _stopped = false;  // tell whoever listens still, halted this time
  stop();
}

void StopState::stop() {
  if (_stopped) return;
  _stopped = true;
  DeliveringStop guard;
  // Each listener is unlinked before it is told, so it may unlisten or destroy others freely.
  while (_head) {
    StopListener* l = _head;
    unlisten(l);
    l->onStop();
  }
}

}  // namespace async::detail
