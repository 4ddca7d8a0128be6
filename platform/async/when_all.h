/*
 * Starts each task in turn from await_suspend, giving it the parent's stop and a Member as its
 * sink. _remaining counts the unfinished tasks, and the Member that brings it to 0 hands back the
 * parent to resume. Results stay in the task promises until collect() reads them, so the awaiter
 * must outlive the await.
 */
#pragma once
// whenAll: runs the tasks at the same time and gives their results in order. When any fails, the
// first failure (in the order of the tasks) is rethrown once all have ended.
#include <vector>

#include "platform/async/task.h"

namespace async {

namespace detail {

template <class T>
class WhenAllAwaiter {
 public:
  explicit WhenAllAwaiter(std::vector<Task<T>> tasks) : _tasks(std::move(tasks)) {
    _members.reserve(_tasks.size());
    for (std::size_t i = 0; i < _tasks.size(); ++i) _members.emplace_back(this);
  }
  // Each member points back at this awaiter, so a copy's members would report to the original.
  WhenAllAwaiter(const WhenAllAwaiter&) = delete;
  WhenAllAwaiter& operator=(const WhenAllAwaiter&) = delete;

  bool await_ready() const noexcept { return _tasks.empty(); }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> parent) {
    _parent = parent;
    _remaining = _tasks.size();
    for (std::size_t i = 0; i < _tasks.size(); ++i) {
      auto h = _tasks[i].handle();
      auto& p = h.promise();
      p.stop = stopOf(parent);
      p.sink = &_members[i];
      if (runInline(h, p)) --_remaining;
    }
    // Set only after the loop, so that no task resumes the parent while others are still being
    // started. With three tasks of which two end inline, _remaining is 1 here and the parent
    // suspends; at 0, returning false continues it at once.
    _started = true;
    return _remaining > 0;
  }
  void await_resume() const noexcept {}
  // The results, or the first failure.
  std::vector<Stored<T>> collect() {
    std::vector<Stored<T>> out;
    out.reserve(_tasks.size());
    for (auto& t : _tasks) {
      // All tasks are checked before any result is taken, so the failure rethrown is the first by
      // position, not by time.
      if (auto e = t.handle().promise().result.error()) std::rethrow_exception(e);
    }
    for (auto& t : _tasks) {
      if constexpr (std::is_void_v<T>) {
        out.emplace_back();
      } else {
        out.push_back(t.handle().promise().result.take());
      }
    }
    return out;
  }

 private:
  struct Member final : Sink {
    explicit Member(WhenAllAwaiter* o) : owner(o) {}
    WhenAllAwaiter* owner;
    std::coroutine_handle<> finished() noexcept override {
      if (--owner->_remaining == 0 && owner->_started) return owner->_parent;
      return std::noop_coroutine();
    }
  };

  std::vector<Task<T>> _tasks;
  std::vector<Member> _members;
  std::coroutine_handle<> _parent;
  std::size_t _remaining = 0;
  bool _started = false;
};

template <class T>
Task<std::vector<Stored<T>>> whenAllOf(std::vector<Task<T>> tasks) {
  WhenAllAwaiter<T> waiter(std::move(tasks));
  co_await waiter;
  co_return waiter.collect();
}

}  // namespace detail

template <class T>
Task<std::vector<T>> whenAll(std::vector<Task<T>> tasks) {
  return detail::whenAllOf<T>(std::move(tasks));
}

Task<void> whenAll(std::vector<Task<void>> tasks);

}  // namespace async
