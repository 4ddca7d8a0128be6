#pragma once
// Coroutines waiting for one thing to happen (an event set, a result arriving).
#include <memory>

#include "platform/async/suspension.h"
#include "platform/async/task.h"

namespace async::detail {

class WaitList;

class ListWaiter : public Suspension {
 public:
  ListWaiter() = default;
  ~ListWaiter() { abandon(); }

 protected:
  // From await_suspend: false when the coroutine must not suspend (stopped already).
  // `owner` keeps the list alive while this waiter is on it.
  template <class P>
  bool enlist(std::coroutine_handle<P> h, WaitList& list, std::shared_ptr<void> owner) {
    if (!arm(h, rawStopOf(h))) return refused();
    _owner = std::move(owner);
    join(list);
    return true;
  }
  // Woken by the awaited thing, not by the list's owner going away.
  bool signalled() const { return _signalled; }

 private:
  friend class WaitList;
  void join(WaitList& list);
  void abandon() override;

  std::shared_ptr<void> _owner;
  WaitList* _list = nullptr;
  ListWaiter* _prev = nullptr;
  ListWaiter* _next = nullptr;
  bool _signalled = false;
};

class WaitList {
 public:
  WaitList() = default;
  WaitList(const WaitList&) = delete;
  WaitList& operator=(const WaitList&) = delete;
  ~WaitList() { wakeAll(false); }

  // Every waiter resumes from the main loop, in the order it started waiting.
  void wakeAll(bool signalled = true);
  bool empty() const { return !_head; }

 private:
  friend class ListWaiter;
  void add(ListWaiter* w);
  void remove(ListWaiter* w);

  ListWaiter* _head = nullptr;
  ListWaiter* _tail = nullptr;
};

}  // namespace async::detail
