/*
 * Lets queued tickets through one at a time, oldest first: enqueue() and the destruction of a
 * ticket both end in grantNext(), which fires the front ticket's event when nothing is running.
 */
#include "platform/async/serial_queue.h"

#include <algorithm>

namespace async {

void SerialQueue::State::grantNext() {
  if (busy || waiting.empty()) return;
  Ticket* next = waiting.front();
  waiting.pop_front();
  busy = true;
  next->_running = true;
  next->_go.set();
}

SerialQueue::Ticket::~Ticket() {
  if (_running) {
    _state->busy = false;
  } else {
    auto& w = _state->waiting;
    // A ticket that never got its turn is still listed, and its pointer would dangle here.
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
  }
  _state->grantNext();
}

SerialQueue::SerialQueue() : _state(std::make_shared<State>()) {}

bool SerialQueue::idle() const { return !_state->busy && _state->waiting.empty(); }

std::unique_ptr<SerialQueue::Ticket> SerialQueue::enqueue() {
  auto ticket = std::make_unique<Ticket>(_state);
  _state->waiting.push_back(ticket.get());
  _state->grantNext();
  return ticket;
}

Task<void> SerialQueue::turn(Ticket& ticket) { return ticket._go.wait(); }

}  // namespace async
