#pragma once
// Task<T>: the lazy coroutine type every asynchronous operation returns.
//
// A task starts when it is awaited. A child that finishes without suspending returns to its
// parent inline (await_suspend answers false), so awaiting finished work in a loop never grows
// the stack, even where the compiler does not turn symmetric transfer into a tail call. A child
// that suspends resumes its parent by symmetric transfer when it ends.
//
// The promise carries the stop state of the scope the outermost coroutine runs in; every awaited
// child inherits it, so a soft stop reaches the awaiter the whole chain is suspended on.
#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "platform/async/result.h"
#include "platform/async/stop_state.h"

namespace async {

template <class T = void>
class [[nodiscard]] Task;

namespace detail {

// Told when a task with no awaiting coroutine ends (scope roots, whenAll members, blockOn).
class Sink {
 public:
  // Answers the coroutine to continue with; may destroy the finished frame.
  virtual std::coroutine_handle<> finished() noexcept = 0;

 protected:
  ~Sink() = default;
};

std::atomic<long>& liveFrameCounter();

struct PromiseBase {
  enum class Run : unsigned char { Idle, Inline, InlineDone, Detached };

  PromiseBase() { liveFrameCounter().fetch_add(1, std::memory_order_relaxed); }
  ~PromiseBase() { liveFrameCounter().fetch_sub(1, std::memory_order_relaxed); }
  PromiseBase(const PromiseBase&) = delete;
  PromiseBase& operator=(const PromiseBase&) = delete;

  std::coroutine_handle<> continuation;
  Sink* sink = nullptr;
  std::shared_ptr<StopState> stop;
  Run run = Run::Idle;

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      PromiseBase& p = h.promise();
      if (p.run == Run::Inline) {
        // Still inside the starter's resume(): let it carry on without a transfer.
        p.run = Run::InlineDone;
        return std::noop_coroutine();
      }
      if (p.continuation) return p.continuation;
      if (p.sink) return p.sink->finished();
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };

  std::suspend_always initial_suspend() noexcept { return {}; }
  FinalAwaiter final_suspend() noexcept { return {}; }
};

// Runs a child until it first suspends or ends. True when it ended inline.
inline bool runInline(std::coroutine_handle<> h, PromiseBase& p) {
  p.run = PromiseBase::Run::Inline;
  h.resume();
  if (p.run == PromiseBase::Run::InlineDone) return true;
  p.run = PromiseBase::Run::Detached;
  return false;
}

// The stop state of an awaiting coroutine, when it is one of ours.
template <class P>
std::shared_ptr<StopState> stopOf(std::coroutine_handle<P> h) {
  if constexpr (std::is_base_of_v<PromiseBase, P>) return h.promise().stop;
  else return nullptr;
}

template <class P>
StopState* rawStopOf(std::coroutine_handle<P> h) {
  if constexpr (std::is_base_of_v<PromiseBase, P>) return h.promise().stop.get();
  else return nullptr;
}

template <class T>
struct Promise : PromiseBase {
  Result<T> result;
  Task<T> get_return_object() noexcept;
  void unhandled_exception() noexcept { result.setError(std::current_exception()); }
  template <class V>
  void return_value(V&& v) { result.setValue(std::forward<V>(v)); }
};

template <>
struct Promise<void> : PromiseBase {
  Result<void> result;
  Task<void> get_return_object() noexcept;
  void unhandled_exception() noexcept { result.setError(std::current_exception()); }
  void return_void() noexcept { result.setValue(); }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;
  using value_type = T;

  Task() = default;
  explicit Task(Handle h) noexcept : _h(h) {}
  Task(Task&& o) noexcept : _h(std::exchange(o._h, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      reset();
      _h = std::exchange(o._h, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  bool valid() const noexcept { return bool(_h); }

  class Awaiter {
   public:
    explicit Awaiter(Handle h) noexcept : _h(h) {}
    bool await_ready() const noexcept { return !_h || _h.done(); }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> parent) {
      auto& p = _h.promise();
      p.stop = detail::stopOf(parent);
      p.continuation = parent;
      return !detail::runInline(_h, p);
    }
    T await_resume() {
      if (!_h) throw std::logic_error("awaited an empty task");
      return _h.promise().result.take();
    }

   private:
    Handle _h;
  };

  // Only a task given up may be awaited (`co_await std::move(task)`): its result is taken out
  // on the first await, so a second await of a named task would read a moved-from value.
  Awaiter operator co_await() && noexcept { return Awaiter(_h); }

  // For the runtime's own drivers (scopes, whenAll, blockOn).
  Handle handle() const noexcept { return _h; }
  Handle release() noexcept { return std::exchange(_h, {}); }

 private:
  void reset() noexcept {
    if (_h) std::exchange(_h, {}).destroy();
  }
  Handle _h;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// Coroutine frames of Task alive in the process (tests use it to show nothing was left behind).
inline long liveTaskFrames() { return detail::liveFrameCounter().load(std::memory_order_relaxed); }

}  // namespace async
