/*
 * Steps a pull-to-refresh model through its phases on a virtual clock, so waits of seconds cost no
 * real time. The fixture installs the clock before a model is made and hands the model a 500 ms
 * refresh that counts its runs and can fail. The tests pin the arming distance at 70, the display
 * of an outcome at one second, and the rule that a second refresh does not start while one runs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "client/controllers/pull_refresh_model.h"
#include "platform/async/clock.h"
#include "platform/async/time.h"
#include "platform/async/virtual_clock.h"

namespace client {
namespace pull_refresh_test {

using namespace std::chrono_literals;

namespace {

using Phase = PullRefreshModel::Phase;

class PullRefreshTest : public testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
  }
  void TearDown() override {
    // The model goes while the virtual clock is still installed, because its refresh may be
    // sleeping on it.
    model.reset();
    async::setClock(nullptr);
  }
  // A refresh that takes 500 ms and fails when told to.
  static async::Task<void> slowRefresh(PullRefreshTest* self) {
    // Counted before the sleep, so a refresh that is cut off midway still shows as one run.
    ++self->runs;
    co_await async::sleep(500ms);
    if (self->fail) throw std::runtime_error("down");
  }
  void make() {
    model = std::make_unique<PullRefreshModel>([this] { return slowRefresh(this); });
  }
  // Moving the clock only makes sleepers due; draining lets them continue before the test looks at
  // the phase.
  void advance(std::chrono::milliseconds by) {
    clock->advance(by);
    async::drainMainContext();
  }

  std::shared_ptr<async::VirtualClock> clock;
  std::unique_ptr<PullRefreshModel> model;
  int runs = 0;
  bool fail = false;
};

TEST_F(PullRefreshTest, APullArmsAtTheThresholdAndLettingGoRefreshes) {
  make();
  struct Case {
    double distance;
    Phase phase;
    const char* key;
  };
  // The step from 70 back to 40 shows that arming is undone when the pull shrinks.
  for (const Case& c : {Case{20, Phase::pulling, "common.pull_refresh"},
                        Case{69.9, Phase::pulling, "common.pull_refresh"},
                        Case{70, Phase::armed, "common.release_refresh"},
                        Case{40, Phase::pulling, "common.pull_refresh"},
                        Case{90, Phase::armed, "common.release_refresh"}}) {
    model->pullTo(c.distance);
    EXPECT_EQ(model->phase.value(), c.phase) << c.distance;
    EXPECT_STREQ(PullRefreshModel::headerKey(model->phase.value()), c.key);
  }
  model->release();
  EXPECT_EQ(model->phase.value(), Phase::refreshing);
  EXPECT_STREQ(PullRefreshModel::headerKey(Phase::refreshing), "common.refreshing");
  // Pulls and explicit refreshes while one runs change nothing.
  model->pullTo(100);
  model->refresh();
  advance(500ms);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(model->phase.value(), Phase::done);
  EXPECT_TRUE(model->lastUpdate());
  advance(999ms);
  EXPECT_EQ(model->phase.value(), Phase::done);
  advance(1ms);
  EXPECT_EQ(model->phase.value(), Phase::idle);
}

TEST_F(PullRefreshTest, LettingGoShortOfTheThresholdOnlyHidesTheHeader) {
  make();
  model->pullTo(50);
  model->release();
  advance(2s);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(model->phase.value(), Phase::idle);
  EXPECT_EQ(model->distance.value(), 0);
}

TEST_F(PullRefreshTest, AFailedRefreshShowsFailedAndKeepsTheLastUpdate) {
  make();
  model->refresh();
  // 500 ms of refresh plus 1000 ms of showing the outcome, so the model is idle again.
  advance(1500ms);
  ASSERT_TRUE(model->lastUpdate());
  auto first = *model->lastUpdate();
  fail = true;
  // A minute passes so that a time wrongly written by the failed refresh would differ from the
  // first.
  advance(1min);
  model->refresh();
  advance(500ms);
  EXPECT_EQ(model->phase.value(), Phase::failed);
  EXPECT_STREQ(PullRefreshModel::headerKey(Phase::failed), "common.refresh_failed");
  EXPECT_EQ(*model->lastUpdate(), first);
  auto text = model->lastUpdateText([](const std::string& key) { return key == "common.last_update" ? "at {}" : key; });
  EXPECT_EQ(text.size(), 8u);  // "at hh:mm"
  advance(1s);
  EXPECT_EQ(model->phase.value(), Phase::idle);
}

TEST_F(PullRefreshTest, ARefreshStartedWhileTheOutcomeShowsKeepsItsOwnHeader) {
  make();
  model->refresh();
  advance(500ms);
  advance(600ms);
  // The first refresh ends at 500 ms and its outcome would show until 1500. This one starts at
  // 1100 and ends at 1600, so the old hold runs out in the middle of it and must not reset the
  // phase to idle.
  model->refresh();
  // The first outcome's hold ends here; the second refresh still runs.
  advance(400ms);
  EXPECT_EQ(model->phase.value(), Phase::refreshing);
  EXPECT_EQ(runs, 2);
  advance(100ms);
  EXPECT_EQ(model->phase.value(), Phase::done);
  advance(999ms);
  EXPECT_EQ(model->phase.value(), Phase::done);
  advance(1ms);
  EXPECT_EQ(model->phase.value(), Phase::idle);
}

TEST_F(PullRefreshTest, GoingWithItsPageStopsTheRefresh) {
  make();
  model->refresh();
  // Destroyed before the 500 ms are over; the clock then moves well past that point, and no
  // further run may start.
  model.reset();
  advance(2s);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace pull_refresh_test
}  // namespace client
