#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/controllers/dashboard_view_model.h"

namespace {

struct Calls : client::HomePageHooks, client::SettingsPageHooks {
  std::vector<std::string> log;
  void pauseNoticeTimer() override { log.push_back("pause"); }
  void refresh() override { log.push_back("refresh"); }
  void resumeCarousel() override { log.push_back("resume"); }
  void loadClashMode() override { log.push_back("clash"); }
};

TEST(DashboardTabs, EachTapCallsThePagesHooks) {
  using Log = std::vector<std::string>;
  struct Step {
    int tap;
    int index;
    Log calls;
  };
  const Step steps[] = {
      {0, 0, {}},                        // the selected tab: nothing
      {1, 1, {"pause"}},                 // leaving home pauses the carousel
      {2, 2, {"pause", "clash"}},        // plans to settings: paused again, mode reloaded
      {2, 2, {}},                        // settings again: no reload
      {0, 0, {"refresh", "resume"}},     // back home
      {2, 2, {"pause", "clash"}},
      {0, 0, {"refresh", "resume"}},
      {3, 0, {}},                        // no such tab
  };
  Calls calls;
  client::DashboardViewModel model;
  model.setHomePage(&calls);
  model.setSettingsPage(&calls);
  for (const auto& step : steps) {
    calls.log.clear();
    model.selectTab(step.tap);
    EXPECT_EQ(model.currentIndex.value(), step.index) << step.tap;
    EXPECT_EQ(calls.log, step.calls) << step.tap;
  }
}

// The home page's own way to the plans (its buy buttons): the carousel must not keep turning
// behind the plans tab, but nothing is refreshed or reloaded.
TEST(DashboardTabs, GoingToThePlansFromTheHomePagePausesTheCarousel) {
  Calls calls;
  client::DashboardViewModel model;
  model.setHomePage(&calls);
  model.setSettingsPage(&calls);
  model.goPurchase();
  EXPECT_EQ(model.currentIndex.value(), 1);
  EXPECT_EQ(calls.log, std::vector<std::string>{"pause"});
  calls.log.clear();
  model.goPurchase();
  EXPECT_TRUE(calls.log.empty()) << "already on the plans tab";
  model.selectTab(0);
  EXPECT_EQ(calls.log, (std::vector<std::string>{"refresh", "resume"}));
}

TEST(DashboardTabs, PagesWithoutHooksAreLeftAlone) {
  client::DashboardViewModel model;
  model.selectTab(2);
  model.selectTab(0);
  EXPECT_EQ(model.currentIndex.value(), 0);
}

}  // namespace
