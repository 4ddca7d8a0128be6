#pragma once
// runInWorker: runs fn on a short-lived thread of its own; the result (or the exception) comes
// back on the calling thread's main loop. A stop of the scope does not interrupt fn (nothing
// can), but the awaiting coroutine is released at once with Cancelled and fn's result is dropped.
// Such a thread can outlive its awaiter: the program's end waits for them (waitForWorkers), so
// that none still runs while the libraries it uses are torn down.
#include <chrono>
#include <memory>
#include <thread>
#include <type_traits>

#include <glib.h>

#include "platform/async/post.h"
#include "platform/async/result.h"
#include "platform/async/suspension.h"
#include "platform/async/task.h"

namespace async {

namespace detail {

using WorkerWaiter = CallbackWaiter;

// Counts a worker thread from its launch until its last statement has run.
class RunningWorker {
 public:
  RunningWorker();
  ~RunningWorker();
  RunningWorker(const RunningWorker&) = delete;
  RunningWorker& operator=(const RunningWorker&) = delete;
};

template <class R>
struct WorkerState {
  Result<R> result;
  WorkerWaiter* waiter = nullptr;  // touched on the loop thread only
};

template <class F>
class WorkerAwaiter : public WorkerWaiter {
 public:
  using R = std::invoke_result_t<F&>;
  explicit WorkerAwaiter(F fn) : _fn(std::move(fn)), _state(std::make_shared<WorkerState<R>>()) {}
  ~WorkerAwaiter() { abandon(); }

  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) {
    if (!arm(h, rawStopOf(h))) return refused();
    _state->waiter = this;
    launch();
    return true;
  }
  R await_resume() {
    throwIfStopped();
    return _state->result.take();
  }

 private:
  void abandon() override { _state->waiter = nullptr; }

  void launch() {
    auto running = std::make_unique<RunningWorker>();
    std::thread([fn = std::move(_fn), state = _state, context = currentContext(), running = std::move(running)]() mutable {
      // Whatever the work holds is released before the thread stops counting.
      {
        F work = std::move(fn);
        std::shared_ptr<WorkerState<R>> shared = std::move(state);
        try {
          if constexpr (std::is_void_v<R>) {
            work();
            shared->result.setValue();
          } else {
            shared->result.setValue(work());
          }
        } catch (...) {
          shared->result.setError(std::current_exception());
        }
        postTo(context.get(), [shared] {
          if (WorkerWaiter* w = std::exchange(shared->waiter, nullptr)) w->completed();
        });
        context.reset();
      }
      running.reset();
    }).detach();
  }

  F _fn;
  std::shared_ptr<WorkerState<R>> _state;
};

}  // namespace detail

// Blocks until no worker thread runs any more, or `limit` has passed; true when none runs. For the
// program's end, after its main loop has stopped serving the awaiters.
bool waitForWorkers(std::chrono::milliseconds limit);

template <class F>
Task<std::invoke_result_t<F&>> runInWorker(F fn) {
  detail::WorkerAwaiter<F> waiter(std::move(fn));
  co_return co_await waiter;
}

}  // namespace async
