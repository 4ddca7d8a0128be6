#pragma once
// The stop state a Scope hands down to every coroutine it runs, and through their promises to
// every nested task and awaiter: suspended awaiters listen on it so that a soft stop reaches them.
#include <memory>

namespace async::detail {

class StopListener {
 public:
  virtual void onStop() = 0;

 protected:
  ~StopListener() = default;

 private:
  friend class StopState;
  StopListener* _prev = nullptr;
  StopListener* _next = nullptr;
  bool _listening = false;
};

class StopState : public std::enable_shared_from_this<StopState> {
 public:
  StopState() = default;
  StopState(const StopState&) = delete;
  StopState& operator=(const StopState&) = delete;

  bool stopped() const { return _stopped; }
  // Halted: stopped for good, and no coroutine of it is ever resumed again.
  bool halted() const { return _halted; }
  void listen(StopListener* l);
  void unlisten(StopListener* l);
  // Tells every listener, once. Listeners must not resume a coroutine from onStop(): they post.
  void stop();
  // Stops (telling the listeners that listen still) and halts: a listener told then sees
  // halted() and resumes nothing.
  void halt();

 private:
  bool _stopped = false;
  bool _halted = false;
  StopListener* _head = nullptr;
};

// While a stop is being delivered, wake-ups are posted to the main loop instead of resuming the
// coroutine on the canceller's stack.
bool deliveringStop();

class DeliveringStop {
 public:
  DeliveringStop();
  ~DeliveringStop();
  DeliveringStop(const DeliveringStop&) = delete;
  DeliveringStop& operator=(const DeliveringStop&) = delete;
};

}  // namespace async::detail
