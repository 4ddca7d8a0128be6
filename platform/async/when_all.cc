/*
 * Awaits all the tasks, then calls collect() only to rethrow a failure.
 */
#include "platform/async/when_all.h"

namespace async {

Task<void> whenAll(std::vector<Task<void>> tasks) {
  detail::WhenAllAwaiter<void> waiter(std::move(tasks));
  co_await waiter;
  waiter.collect();
}

}  // namespace async
