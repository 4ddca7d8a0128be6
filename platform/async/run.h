#pragma once
// Driving the main loop from plain code: tests, tools and main.
#include <chrono>
#include <functional>

#include "platform/async/shared.h"
#include "platform/async/task.h"

namespace async {

namespace detail {
// Iterates the thread-default main context until *done; blocks between events.
void iterateUntil(const bool& done);

class BlockSink final : public Sink {
 public:
  bool done = false;
  std::coroutine_handle<> finished() noexcept override {
    done = true;
    return std::noop_coroutine();
  }
};
}  // namespace detail

// Runs the task to its end on this thread's main context, then gives its result or rethrows.
// Not for use inside a coroutine.
template <class T>
T blockOn(Task<T> task) {
  auto h = task.handle();
  if (!h) throw std::logic_error("blockOn of an empty task");
  detail::BlockSink sink;
  auto& p = h.promise();
  p.sink = &sink;
  if (!detail::runInline(h, p)) detail::iterateUntil(sink.done);
  return p.result.take();
}

// Waits for work already started, as above.
template <class T>
T blockOn(Shared<T> work) {
  return blockOn(work.join());
}

// Runs the main context until pred() holds or `limit` of real time passes; answers pred().
bool pumpUntil(std::function<bool()> pred, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace async
