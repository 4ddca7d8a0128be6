#pragma once
// SerialQueue: steps run one at a time, in the order run() was called. A failed step does not
// stop the queue; its own caller still sees the failure. A step whose task is dropped (or whose
// scope stops) before its turn gives its place up.
#include <deque>
#include <functional>
#include <memory>

#include "platform/async/event.h"
#include "platform/async/task.h"

namespace async {

class SerialQueue {
 public:
  SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // The queue's place is taken when run() is called, not when the task is first awaited.
  template <class T>
  Task<T> run(std::function<Task<T>()> step) {
    return runStep<T>(enqueue(), std::move(step));
  }
  // The same for a task made beforehand: it is lazy, so it starts only when its turn comes.
  // (Handier inside coroutines, where a lambda written in a co_await expression is unsafe.)
  template <class T>
  Task<T> run(Task<T> step) {
    return runTask<T>(enqueue(), std::move(step));
  }

  bool idle() const;

  class Ticket;
  struct State;

 private:
  std::unique_ptr<Ticket> enqueue();

  template <class T>
  static Task<T> runStep(std::unique_ptr<Ticket> ticket, std::function<Task<T>()> step);
  template <class T>
  static Task<T> runTask(std::unique_ptr<Ticket> ticket, Task<T> step);
  static Task<void> turn(Ticket& ticket);

  std::shared_ptr<State> _state;
};

// A place in the queue; giving it up (destroying it) lets the next step run.
class SerialQueue::Ticket {
 public:
  explicit Ticket(std::shared_ptr<State> state) : _state(std::move(state)) {}
  ~Ticket();
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

 private:
  friend class SerialQueue;
  std::shared_ptr<State> _state;
  Event _go;
  bool _running = false;
};

struct SerialQueue::State {
  bool busy = false;
  std::deque<Ticket*> waiting;
  void grantNext();
};

template <class T>
Task<T> SerialQueue::runStep(std::unique_ptr<Ticket> ticket, std::function<Task<T>()> step) {
  // A local, so that the place is given up when the body ends, not when the frame is destroyed.
  std::unique_ptr<Ticket> mine = std::move(ticket);
  co_await turn(*mine);
  co_return co_await step();
}

template <class T>
Task<T> SerialQueue::runTask(std::unique_ptr<Ticket> ticket, Task<T> step) {
  std::unique_ptr<Ticket> mine = std::move(ticket);
  co_await turn(*mine);
  co_return co_await std::move(step);
}

}  // namespace async
