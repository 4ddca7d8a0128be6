// Timers, timeouts and queues in virtual time.
#include <stdexcept>
#include <thread>

#include "async_test_support.h"

namespace {

// A one-shot timer, a periodic one and one destroyed early share the fixture's clock, so the last
// check on pending timers covers all three.
TEST_F(AsyncTest, AFiveMinuteTimerFiresInVirtualTime) {
  int fired = 0;
  async::Timer timer = async::Timer::once(seconds(300), [&] { ++fired; });
  // One second short of the 300 the timer was set for, so the next advance of one second lands
  // exactly on its due time.
  clock->advance(seconds(299));
  EXPECT_EQ(fired, 0);
  clock->advance(seconds(1));
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.active());

  int ticks = 0;
  // The callback names the variable it is being assigned to. That works because it first runs
  // inside advance(), when `periodic` already holds the timer.
  async::Timer periodic = async::Timer::periodic(seconds(60), [&] {
    // Cancelling from within its own callback must stop the later ticks: 600 seconds would hold
    // ten of them, but the count stays at 3, reached at 180 seconds.
    if (++ticks == 3) periodic.cancel();
  });
  clock->advance(seconds(600));
  EXPECT_EQ(ticks, 3);

  bool cancelledFired = false;
  {
    // The handle goes at the end of this block, before its second has passed, and destroying it
    // must cancel the timer.
    async::Timer dropped = async::Timer::once(seconds(1), [&] { cancelledFired = true; });
  }
  clock->advance(seconds(2));
  EXPECT_FALSE(cancelledFired);
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

// The flag is written after the wait, so it must still exist when the clock reaches 300 seconds.
async::Task<void> sleepThenMark(bool* done) {
  co_await async::sleep(seconds(300));
  *done = true;
}

TEST_F(AsyncTest, SleepWaitsForVirtualTime) {
  async::Scope scope;
  bool done = false;
  scope.spawn(sleepThenMark(&done));
  clock->advance(milliseconds(299999));
  EXPECT_FALSE(done);
  clock->advance(milliseconds(1));
  EXPECT_TRUE(done);
}

async::Task<int> valueAfter(seconds delay, int v) {
  co_await async::sleep(delay);
  co_return v;
}

// Takes its arguments by value because the coroutine outlives the call that made it. The shared
// string stays valid for both the coroutine and the test that reads it.
async::Task<void> timeoutCase(seconds work, seconds limit, std::shared_ptr<std::string> outcome) {
  try {
    int v = co_await async::withTimeout(valueAfter(work, 7), limit);
    *outcome = "value " + std::to_string(v);
  } catch (const async::TimeoutError&) {
    *outcome = "timeout";
  }
}

TEST_F(AsyncTest, WithTimeoutGivesTheValueOrStopsTheWorkAtTheLimit) {
  struct Case {
    seconds work, limit;
    // Work of 3 seconds ends inside the limit of 5 and gives its 7; work of 10 seconds is cut off
    // at 5.
    const char* outcome;
  } cases[] = {{seconds(3), seconds(5), "value 7"}, {seconds(10), seconds(5), "timeout"}};
  for (const Case& c : cases) {
    async::Scope scope;
    auto outcome = std::make_shared<std::string>();
    scope.spawn(timeoutCase(c.work, c.limit, outcome));
    // Reaches the limit but not the end of the 10-second work, whose sleep would still have 5
    // seconds to go if it had not been cancelled.
    clock->advance(seconds(5));
    EXPECT_EQ(*outcome, c.outcome);
    // The timed-out work is stopped, not left running, and its timer is gone.
    EXPECT_EQ(scope.pending(), 0u);
    EXPECT_EQ(clock->pendingTimers(), 0u);
  }
}

// The tasks finish in the order 2, 3, 1, so results gathered by completion would differ from the
// expected 1, 2, 3.
async::Task<std::vector<int>> gatherThree() {
  std::vector<async::Task<int>> tasks;
  tasks.push_back(valueAfter(seconds(3), 1));
  tasks.push_back(valueAfter(seconds(1), 2));
  tasks.push_back(valueAfter(seconds(2), 3));
  co_return co_await async::whenAll(std::move(tasks));
}

TEST_F(AsyncTest, WhenAllGivesResultsInTaskOrder) {
  async::Scope scope;
  auto result = scope.start(gatherThree());
  // Three seconds are enough only if the tasks wait side by side; one after another they would
  // need six.
  clock->advance(seconds(3));
  ASSERT_TRUE(result.done());
  EXPECT_EQ(async::blockOn(result.join()), (std::vector<int>{1, 2, 3}));
}

// Shared by all steps and callers of a test. `running` counts the steps between their start and
// end, and `mostAtOnce` keeps its highest value, so 1 means that no two overlapped.
struct Journal {
  std::vector<std::string> lines;
  int running = 0;
  int mostAtOnce = 0;
};

async::Task<int> step(std::shared_ptr<Journal> j, int n, seconds takes, bool fail) {
  j->lines.push_back("start " + std::to_string(n));
  j->mostAtOnce = std::max(j->mostAtOnce, ++j->running);
  co_await async::sleep(takes);
  // Counted down before the possible throw, so a failing step does not stay counted as running.
  --j->running;
  j->lines.push_back("end " + std::to_string(n));
  if (fail) throw std::runtime_error("step " + std::to_string(n) + " failed");
  co_return n;
}

// Built outside the coroutine: GCC 12 frees captures of lambdas made inside one twice.
std::function<async::Task<int>()> makeStep(std::shared_ptr<Journal> j, int n, seconds takes, bool fail) {
  // The captures are copied into step's own by-value parameters, so the coroutine does not depend
  // on this closure once it has been called.
  return [j, n, takes, fail] { return step(j, n, takes, fail); };
}

async::Task<void> callStep(async::SerialQueue* queue, std::shared_ptr<Journal> j, int n, seconds takes,
                           bool fail) {
  // The failure is written down here, which shows that it reached the caller of that very step.
  try {
    int v = 0;
    // Both forms of run(): a task made beforehand, and a function that makes it at its turn.
    if (n % 2) {
      v = co_await queue->run(step(j, n, takes, fail));
    } else {
      std::function<async::Task<int>()> work = makeStep(j, n, takes, fail);
      v = co_await queue->run<int>(std::move(work));
    }
    j->lines.push_back("caller " + std::to_string(n) + " got " + std::to_string(v));
  } catch (const std::runtime_error& e) {
    j->lines.push_back("caller " + std::to_string(n) + " saw " + e.what());
  }
}

TEST_F(AsyncTest, SerialQueueRunsStepsInOrderAndIsolatesFailures) {
  async::Scope scope;
  async::SerialQueue queue;
  auto j = std::make_shared<Journal>();
  // The later steps are shorter: only the queue keeps them in call order.
  scope.spawn(callStep(&queue, j, 1, seconds(30), false));
  scope.spawn(callStep(&queue, j, 2, seconds(20), true));
  scope.spawn(callStep(&queue, j, 3, seconds(10), false));
  // The sum of the three durations, 30 + 20 + 10, since the steps run one after another.
  clock->advance(seconds(60));
  // "start 3" after the failure of step 2 shows that the queue goes on, and that a task made
  // beforehand does not begin its body until its turn.
  EXPECT_EQ(j->lines, (std::vector<std::string>{"start 1", "end 1", "caller 1 got 1", "start 2", "end 2",
                                                "caller 2 saw step 2 failed", "start 3", "end 3",
                                                "caller 3 got 3"}));
  EXPECT_EQ(j->mostAtOnce, 1);
  EXPECT_TRUE(queue.idle());
}

// A condition that is slow to check must not keep the loop from its idle work (the toolkit's
// redraw among it) while the loop waits for it.
TEST(PumpUntil, ASlowConditionLeavesTheLoopItsIdleWork) {
  bool idleRan = false;
  guint idle = g_idle_add(
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        // GLib removes the source itself after this one run.
        return G_SOURCE_REMOVE;
      },
      &idleRan);
  bool seen = async::pumpUntil(
      [&] {
        // Every check takes 30 ms, so the loop is kept busy by the condition alone; the flag can
        // turn true only if idle work gets its turn between checks.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return idleRan;
      },
      std::chrono::seconds(3));
  // Only a source that has not run is still there to remove. Left in place, it would later write
  // to a local variable that is gone.
  if (!idleRan) g_source_remove(idle);
  EXPECT_TRUE(seen);
}

}  // namespace
