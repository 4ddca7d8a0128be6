#pragma once
#include <memory>

#include "platform/async/completion.h"
#include "platform/async/task.h"
#include "platform/async/wait_list.h"

namespace async {

// A flag coroutines can wait for. set() wakes every waiter (from the main loop); wait() on a set
// event does not suspend. Destroying the event wakes its waiters with Cancelled.
class Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  bool isSet() const;
  Task<void> wait();

  struct State {
    bool set = false;
    detail::WaitList waiters;
  };

 private:
  std::shared_ptr<State> _state;
};

}  // namespace async
