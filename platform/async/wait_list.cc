/*
 * Links waiting coroutines through pointers inside the waiters themselves, so joining and leaving
 * allocate nothing and need no search.
 */
#include "platform/async/wait_list.h"

namespace async::detail {

void ListWaiter::join(WaitList& list) {
  _signalled = false;
  list.add(this);
}

void ListWaiter::abandon() {
  if (_list) _list->remove(this);
}

void WaitList::add(ListWaiter* w) {
  w->_list = this;
  w->_prev = _tail;
  w->_next = nullptr;
  if (_tail) _tail->_next = w;
  else _head = w;
  _tail = w;
}

void WaitList::remove(ListWaiter* w) {
  if (w->_prev) w->_prev->_next = w->_next;
  else _head = w->_next;
  if (w->_next) w->_next->_prev = w->_prev;
  else _tail = w->_prev;
  w->_list = nullptr;
  w->_prev = w->_next = nullptr;
}

void WaitList::wakeAll(bool signalled) {
  while (_head) {
    ListWaiter* w = _head;
    // Unlinking clears w->_list, so a later abandon() leaves the list alone; it also moves _head
    // on, which ends the loop.
    remove(w);
    w->_signalled = signalled;
    w->wakeLater();
  }
}

}  // namespace async::detail
