#include "platform/async/worker.h"

#include <condition_variable>
#include <mutex>

namespace async {

namespace {
struct WorkerCount {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};

// Never destroyed: a detached worker may still count down while the program's statics go.
WorkerCount& workerCount() {
  static auto* count = new WorkerCount;
  return *count;
}
}  // namespace

namespace detail {

RunningWorker::RunningWorker() {
  WorkerCount& count = workerCount();
  const std::lock_guard lock(count.mutex);
  ++count.running;
}

RunningWorker::~RunningWorker() {
  WorkerCount& count = workerCount();
  {
    const std::lock_guard lock(count.mutex);
    --count.running;
  }
  count.ended.notify_all();
}

}  // namespace detail

bool waitForWorkers(std::chrono::milliseconds limit) {
  WorkerCount& count = workerCount();
  std::unique_lock lock(count.mutex);
  return count.ended.wait_for(lock, limit, [&] { return count.running == 0; });
}

}  // namespace async
