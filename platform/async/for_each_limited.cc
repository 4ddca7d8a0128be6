/*
 * Runs numbered steps through a few lanes that draw from one shared counter, then waits for all
 * the lanes together.
 */
#include "platform/async/for_each_limited.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/async/when_all.h"

namespace async {
namespace {

struct Lanes {
  std::size_t count = 0;
  std::size_t next = 0;
  std::function<Task<void>(std::size_t)> step;
};

Task<void> runLane(std::shared_ptr<Lanes> lanes) {
  while (lanes->next < lanes->count) {
    // The index is taken before the lane can suspend, so a lane resuming meanwhile gets the
    // following one.
    auto stepping = lanes->step(lanes->next++);
    co_await std::move(stepping);
  }
}

}  // namespace

Task<void> forEachLimited(std::size_t count, std::size_t width, std::function<Task<void>(std::size_t)> step) {
  auto lanes = std::make_shared<Lanes>();
  lanes->count = count;
  lanes->step = std::move(step);
  std::vector<Task<void>> running;
  // With count 10, width 3 gives 3 lanes and width 0 gives 1; count 2 with width 8 gives 2.
  const std::size_t used = std::min(count, std::max<std::size_t>(width, 1));
  for (std::size_t i = 0; i < used; ++i) running.push_back(runLane(lanes));
  auto all = whenAll(std::move(running));
  co_await std::move(all);
}

}  // namespace async
