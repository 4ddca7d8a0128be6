// The page around the controller: its set-up and the engine's two notifications, and the layout
// factor of its cards.
#include "home_fixture.h"

namespace client::home_test {
namespace page_test {

using namespace std::chrono_literals;

namespace {

class Page : public HomeTest {};

TEST_F(Page, LayoutScaleFollowsTheShortestSideWithinLimits) {
  const std::pair<double, double> cases[] = {{320, 1.0}, {400, 1.0}, {430, 1.075}, {460, 1.15}, {900, 1.15}, {0, 1.0}};
  for (const auto& [side, scale] : cases) EXPECT_DOUBLE_EQ(HomeController::layoutScale(side), scale) << side;
}

TEST_F(Page, TheWindowHiddenPausesTheCarouselAndShownAgainResumesIt) {
  controller->windowHidden();
  EXPECT_TRUE(state().noticePaused);
  controller->windowShown();
  EXPECT_FALSE(state().noticePaused);
  controller->close();
  controller->windowHidden();
  EXPECT_FALSE(state().noticePaused) << "a closed page changes nothing";
}

TEST_F(Page, ATakenCustomPortIsToldOnceWantedPortFirst) {
  controller->start();
  engine.fallback.set(MixedPortFallback{12460, 23000});
  EXPECT_EQ(toastTexts(ToastKind::warning), std::vector<std::string>{"home.mixed_port_fallback"});
  EXPECT_FALSE(engine.fallback.value()) << "reset, so that it is told once";
  controller->close();
  engine.fallback.set(MixedPortFallback{12461, 23000});
  EXPECT_EQ(toasts.size(), 1u) << "nothing once the page has closed";
  EXPECT_TRUE(engine.fallback.value());
}

TEST_F(Page, OpeningAdoptsARunningCoreOrClearsAStaleDesktopProxy) {
  engine.running = true;
  engine.groupInfo = nlohmann::json{{"now", "日本 02"}, {"all", {"自动选择（推荐）", "日本 02"}}};
  panel.subscribeTakes = 1h;
  async::blockOn(prefs::Store::instance().setString("selected_node", "日本 02"));
  controller->start();
  settle();
  EXPECT_TRUE(state().coreRunning);
  EXPECT_EQ(state().currentNode, "日本 02") << "the saved choice is shown at once";
  EXPECT_EQ(engine.count("clear proxy"), 0);
  advance(3s);
  EXPECT_EQ(state().selectorNodes.size(), 2u);

  FakeEngine stopped;
  FakePanel slow;
  slow.subscribeTakes = 1h;
  HomeController other(stopped, slow);
  other.start();
  settle();
  EXPECT_FALSE(other.state().coreRunning);
  EXPECT_EQ(stopped.count("clear proxy"), 1);
}

TEST_F(Page, TheEnginesRestartCallbackMarksTheCoreRunningWhileThePageIsOpen) {
  panel.subscribeTakes = 1h;
  controller->start();
  ASSERT_TRUE(engine.restarted);
  engine.restarted();
  EXPECT_TRUE(state().coreRunning);
  controller->close();
  EXPECT_FALSE(engine.restarted) << "the page takes its callback back when it closes";
}

}  // namespace
}  // namespace page_test
}  // namespace client::home_test
