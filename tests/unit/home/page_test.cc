// The page around the controller: its set-up and the engine's two notifications, and the layout
// factor of its cards.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/services/pref_keys.h"
#include "home_fixture.h"
#include "platform/l10n/l10n.h"

namespace client::home_test {
namespace page_test {

using namespace std::chrono_literals;

namespace {

class Page : public HomeTest {};

// Texts of the test's own for the keys it names, "{}" marks filled in as the program fills them;
// once it goes, every key reads as itself again, as the other tests of this file expect.
class OwnTexts {
 public:
  explicit OwnTexts(const nlohmann::json& texts) {
    if (const char* was = std::getenv("CLIENT_ASSETS_DIR")) _was = was;
    const std::string dir = test_env::freshDir("assets");
    std::filesystem::create_directories(dir + "/translations");
    _file = dir + "/translations/en.json";
    use(texts);
  }
  ~OwnTexts() {
    use(nlohmann::json::object());
    if (_was) setenv("CLIENT_ASSETS_DIR", _was->c_str(), 1);
    else unsetenv("CLIENT_ASSETS_DIR");
  }

 private:
  void use(const nlohmann::json& texts) {
    std::ofstream(_file) << texts.dump();
    setenv("CLIENT_ASSETS_DIR", std::filesystem::path(_file).parent_path().parent_path().c_str(), 1);
    async::blockOn(l10n::setLocale({"en", ""}, _prefs));
  }
  // Where the locale is stored: nowhere the program reads.
  prefs::Store _prefs{test_env::freshPrefsFile()};
  std::string _file;
  std::optional<std::string> _was;
};

TEST_F(Page, LayoutScaleFollowsTheShortestSideWithinLimits) {
  const std::pair<double, double> cases[] = {{320, 1.0}, {400, 1.0}, {430, 1.075}, {460, 1.15}, {900, 1.15}, {0, 1.0}};
  for (const auto& [side, scale] : cases) EXPECT_DOUBLE_EQ(HomeController::layoutScale(side), scale) << side;
}

TEST_F(Page, TheWindowHiddenPausesTheCarouselAndShownAgainResumesIt) {
  controller->notices().windowHidden();
  EXPECT_TRUE(state().noticePaused);
  controller->notices().windowShown();
  EXPECT_FALSE(state().noticePaused);
  controller->close();
  controller->notices().windowHidden();
  EXPECT_FALSE(state().noticePaused) << "a closed page changes nothing";
}

TEST_F(Page, ATakenCustomPortIsToldOnceWantedPortFirst) {
  OwnTexts texts(nlohmann::json{{"home.mixed_port_fallback", "wanted {} then {}"}});
  controller->start();
  engine.fallback.set(MixedPortFallback{.actual = 23000, .wanted = 12460});
  EXPECT_EQ(toastTexts(ToastKind::warning), std::vector<std::string>{"wanted 12460 then 23000"});
  EXPECT_FALSE(engine.fallback.value()) << "reset, so that it is told once";
  controller->close();
  engine.fallback.set(MixedPortFallback{.actual = 23001, .wanted = 12461});
  EXPECT_EQ(toasts.size(), 1u) << "nothing once the page has closed";
  EXPECT_TRUE(engine.fallback.value());
}

TEST_F(Page, OpeningAdoptsARunningCoreOrClearsAStaleDesktopProxy) {
  engine.running = true;
  engine.groupInfo = nlohmann::json{{"now", "日本 02"}, {"all", {"自动选择（推荐）", "日本 02"}}};
  panel.subscribeTakes = 1h;
  async::blockOn(prefs.set(client::prefkeys::selectedNode, "日本 02"));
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
  home::Page otherPage{client::Toasts(toastCenter)};
  HomeController other(otherPage, stopped, slow, prefs);
  other.start();
  settle();
  EXPECT_FALSE(other.state().coreRunning);
  EXPECT_EQ(stopped.count("clear proxy"), 1);
}

// The parts reach one another through the controller: a start has the selector polled, and the
// members it finds have the exit IP looked up through the core.
TEST_F(Page, AStartPollsTheSelectorWhoseAnswerLooksUpTheExitIp) {
  engine.tun = true;  // the traffic goes through the core once it runs
  engine.groupInfo = nlohmann::json{{"now", "日本 02"}, {"all", {"自动选择（推荐）", "日本 02"}}};
  panel.location = IpLocation{"203.0.113.8", 35.6, 139.7, "JP", "Tokyo"};
  controller->start();
  settle();
  ASSERT_TRUE(state().coreRunning);
  EXPECT_FALSE(state().ipLocation) << "looked up before the core ran: not through it";
  advance(3s);
  EXPECT_EQ(state().selectorNodes.size(), 2u);
  ASSERT_TRUE(state().ipLocation);
  EXPECT_EQ(state().ipLocation->ip, "203.0.113.8");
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
