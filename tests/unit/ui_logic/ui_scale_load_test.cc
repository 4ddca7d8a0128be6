/*
 * Drives UiScale::load against a fake display, a virtual clock and a fresh preferences file, then
 * checks the resulting factor, measured area and log line. The fixture's load() spawns the
 * coroutine, moves the clock past the display timeout and drains the main context, so a display
 * that never answers costs no real waiting. The clock and the log buffer outlive a single test, so
 * SetUp installs the one and clears the other first. A stored choice takes effect only once load()
 * has run, so tests write it beforehand.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "client/services/log_buffer.h"
#include "client/services/pref_keys.h"
#include "client/services/ui_scale.h"
#include "platform/async/run.h"
#include "platform/async/scope.h"
#include "platform/async/time.h"
#include "platform/async/virtual_clock.h"
#include "platform/prefs/prefs.h"
#include "support/core/test_log.h"
#include "support/env/test_env.h"
#include "fake_screens.h"

namespace client {
namespace ui_scale_load_test {

using namespace std::chrono_literals;

namespace {

class UiScaleLoad : public testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    test_log::buffer().clear();
  }
  void TearDown() override { async::setClock(nullptr); }

  // 2500 ms lies beyond the two seconds a load waits for the display, so even the hanging mode
  // must finish here. A failed ASSERT leaves only this helper; the calling test carries on.
  void load() {
    async::Scope scope;
    bool done = false;
    scope.spawn(run(&scale, &screens, &done));
    clock->advance(2500ms);
    async::drainMainContext();
    ASSERT_TRUE(done);
  }
  static async::Task<void> run(UiScale* scale, FakeScreens* screens, bool* done) {
    co_await scale->load(*screens);
    *done = true;
  }
  void store(double v) { async::blockOn(prefs.set(client::prefkeys::uiScale, v)); }
  bool logged(const std::string& text) {
    for (const auto& e : test_log::buffer().entries()) {
      if (e.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::shared_ptr<async::VirtualClock> clock;
  FakeScreens screens;
  prefs::Store prefs{test_env::freshPrefsFile()};
  // Built from prefs, so it has to be declared after it.
  UiScale scale{prefs};
};

TEST_F(UiScaleLoad, VisibleAreaPreferredOverTheFullSize) {
  screens.display.size = {1920, 1080};
  screens.display.visibleSize = LogicalSize{1366, 728};
  store(1.5);
  load();
  EXPECT_EQ(scale.manualFactor(), 1.5);
  ASSERT_TRUE(scale.availableSize());
  EXPECT_EQ(scale.availableSize()->height, 728);
  // 728 × 0.96 / 647 is about 1.08, which steps down to 1.05. The choice of 1.5 is still reported
  // by manualFactor(); only the effective factor is limited.
  EXPECT_NEAR(scale.factor.value(), 1.05, 1e-9);
  EXPECT_FALSE(scale.fits(1.5));
  EXPECT_TRUE(scale.fits(1.0));
  EXPECT_TRUE(logged("[UiScale] 105%（手动，可用区域 1366×728）"));
}

TEST_F(UiScaleLoad, FitsFollowsTheMeasuredArea) {
  screens.display.size = {1366, 728};
  load();
  EXPECT_FALSE(scale.fits(1.5));
  EXPECT_TRUE(scale.fits(1.05));
  EXPECT_TRUE(scale.fits(1.0));
  // Unmeasured: every factor fits.
  screens.mode = FakeScreens::Mode::fail;
  load();
  EXPECT_TRUE(scale.fits(1.5));
}

// Two contexts side by side (two windows, or a test beside the program's own): what one measures
// and chooses is not the other's.
TEST_F(UiScaleLoad, TwoScalesShareNoState) {
  screens.display.size = {1366, 728};
  store(1.5);
  load();
  UiScale other(prefs);
  EXPECT_EQ(other.factor.value(), 1.0);
  // The file holds 1.5, but this instance has not loaded, so it reports no choice.
  EXPECT_FALSE(other.manualFactor());
  EXPECT_FALSE(other.availableSize());
  EXPECT_TRUE(other.fits(1.5));
  EXPECT_NEAR(scale.factor.value(), 1.05, 1e-9);
}

TEST_F(UiScaleLoad, AStoredValueOutsideTheChoicesMeansAutomatic) {
  screens.display.size = {1920, 1618};
  store(1.2);
  load();
  EXPECT_FALSE(scale.manualFactor());
  // At height 1618 the automatic factor is 1.35, which tells it apart from both the stored 1.2 and
  // the default 1.0.
  EXPECT_NEAR(scale.factor.value(), 1.35, 1e-9);
  // The stored value stays until the user picks again.
  EXPECT_EQ(prefs.find(client::prefkeys::uiScale), 1.2);
}

TEST_F(UiScaleLoad, NoDisplayAnswerWithinTwoSecondsKeepsTheManualChoice) {
  for (auto mode : {FakeScreens::Mode::fail, FakeScreens::Mode::hang}) {
    // Without this, the line logged for the first mode would satisfy the check for the second.
    test_log::buffer().clear();
    screens.mode = mode;
    store(1.3);
    load();
    EXPECT_FALSE(scale.availableSize());
    EXPECT_EQ(scale.manualFactor(), 1.3);
    EXPECT_NEAR(scale.factor.value(), 1.3, 1e-9);
    EXPECT_TRUE(logged("[UiScale] 读取屏幕信息失败，按 100% 显示: "));
  }
  // The display still hangs here; with no choice and no area the factor falls back to 1.0.
  async::blockOn(prefs.remove(client::prefkeys::uiScale));
  load();
  EXPECT_EQ(scale.factor.value(), 1.0);
}

TEST_F(UiScaleLoad, SetStoresOrRemovesTheChoiceWithoutMeasuringAgain) {
  screens.display.size = {1920, 1040};
  load();
  EXPECT_EQ(scale.factor.value(), 1.0);
  int changes = 0;
  auto sub = scale.factor.listen([&](double) { ++changes; });
  async::blockOn(scale.set(1.3));
  EXPECT_NEAR(scale.factor.value(), 1.3, 1e-9);
  EXPECT_EQ(prefs.find(client::prefkeys::uiScale), 1.3);
  async::blockOn(scale.set(std::nullopt));
  EXPECT_FALSE(prefs.contains(client::prefkeys::uiScale));
  EXPECT_EQ(scale.factor.value(), 1.0);
  // One notification for 1.0 → 1.3 and one for 1.3 → 1.0; subscribing itself does not count.
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace ui_scale_load_test
}  // namespace client
