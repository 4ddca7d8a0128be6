// Bringing the client back from offline mode.
#include "home_fixture.h"

namespace client::home_test {
namespace reconnect_test {

using namespace std::chrono_literals;

namespace {

// Drives a HomeRecovery over a fake engine and panel and checks what each reconnect attempt leaves
// in the page state, the toasts and the panel. SetUp puts the panel offline with a subscription
// already on the page, and hands in two callbacks that do no more than count. The tests start
// attempts through the timer, a tap or a direct call; they step time with advance to look into a
// running attempt, or use run to wait for its end.
async::Task<void> counted(int* calls) {
  ++*calls;
  co_return;
}

// The reconnect alone on a page of its own; what comes back online is counted.
class Reconnect : public HomeBase {
 protected:
  void SetUp() override {
    HomeBase::SetUp();
    panel.offline = true;
    state().subscribeData = subscription();
    state().offlineCachedAt = HomePageState::SavedTime(std::chrono::milliseconds(1767254400000));
    apply = std::make_unique<HomeApply>(page, engine, prefs);
    recovery = std::make_unique<HomeRecovery>(page, engine, panel, *apply);
    recovery->setOnBackOnline([this] { return counted(&fetches); }, [this] { ++noticeFetches; });
  }
  void TearDown() override {
    // Recovery was built from *apply, so it goes first; the base, which supplies page, engine and
    // panel, is torn down last.
    recovery.reset();
    apply.reset();
    HomeBase::TearDown();
  }
  std::unique_ptr<HomeApply> apply;
  std::unique_ptr<HomeRecovery> recovery;
  int fetches = 0;
  int noticeFetches = 0;
};

TEST_F(Reconnect, AttemptsFromTheTimerTheBannerAndAFetchCollapseIntoOne) {
  // The attempt lasts from 60 s to 63 s, so both taps, the direct call and the check at 61 s fall
  // inside it, and the checks at 64 s come after its end.
  panel.initApiTakes = 3s;
  recovery->startReconnectTimer();
  advance(60s);  // the timer's attempt starts
  recovery->tapReconnect();
  recovery->tapReconnect();
  recovery->reconnect();  // as a fetch while offline does
  advance(1s);
  EXPECT_TRUE(state().reconnecting);
  advance(3s);
  EXPECT_EQ(panel.initApiCalls, 1);
  EXPECT_FALSE(state().reconnecting);
}

TEST_F(Reconnect, BackOnlineStopsTheTimerAndFetchesAgain) {
  panel.route = "https://panel.test";
  recovery->startReconnectTimer();
  run(recovery->tryReconnect(true));
  EXPECT_FALSE(panel.offline);
  EXPECT_FALSE(recovery->reconnectTimerActive());
  EXPECT_FALSE(state().offlineCachedAt);
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(toastTexts(ToastKind::success), std::vector<std::string>{"offline.reconnected"});
  EXPECT_EQ(logged("[Home] back online").size(), 1u);
}

TEST_F(Reconnect, BackOnlineOnlyStartsTheNoticesFetch) {
  panel.route = "https://panel.test";
  // Far longer than the 2.1 s that the test advances at most, so done can turn true only if the
  // attempt does not wait for the notices.
  panel.noticesTake = 30s;
  bool done = false;
  std::exception_ptr failure;
  async::Scope scope;
  scope.spawn(capture(recovery->tryReconnect(true), &done, &failure));
  advance(100ms);
  // Leaves as soon as the attempt ends; the limit of 20 rounds turns a stuck attempt into a failed
  // expectation instead of a hang.
  for (int i = 0; i < 20 && !done; ++i) {
    advance(100ms);
    async::pumpUntil([&] { return done; }, 1ms);
  }
  // The attempt is over while the notices answer is still on its way.
  EXPECT_TRUE(done);
  EXPECT_FALSE(state().reconnecting);
  EXPECT_EQ(noticeFetches, 1);
}

struct AttemptCase {
  const char* name;
  std::optional<std::string> route;
  LoginStatus login;
  // Decides whether a failure is told: with no route, true gives the warning toast and false gives
  // none.
  bool manual;
  std::vector<std::string> warnings;
  bool offline;
  int expiries;
};

TEST_F(Reconnect, FailedAttempts) {
  const AttemptCase cases[] = {
      {"manual, no route", std::nullopt, LoginStatus::loggedIn, true, {"offline.reconnect_failed"}, true, 0},
      {"silent, no route", std::nullopt, LoginStatus::loggedIn, false, {}, true, 0},
      {"manual, route but panel unreachable", "https://panel.test", LoginStatus::unreachable, true,
       {"offline.reconnect_failed"}, true, 0},
      {"silent, route but panel unreachable", "https://panel.test", LoginStatus::unreachable, false, {}, true, 0},
      {"session no longer valid", "https://panel.test", LoginStatus::loggedOut, true, {}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toasts.clear();
    panel.offline = true;
    panel.route = c.route;
    panel.login = c.login;
    panel.expiries = 0;
    // The rows share one recovery, so the timer is started anew and the toasts, route, login and
    // expiry count are set again for each row. The two fetch counters are left alone, as they have
    // to stay 0 throughout.
    recovery->startReconnectTimer();
    run(recovery->tryReconnect(c.manual));
    EXPECT_EQ(toastTexts(ToastKind::warning), c.warnings);
    EXPECT_EQ(panel.offline, c.offline);
    EXPECT_EQ(panel.expiries, c.expiries);
    // A missing route or an unreachable panel may pass, so the timer goes on; a session that has
    // ended stops it, as another attempt would not bring it back.
    EXPECT_EQ(recovery->reconnectTimerActive(), c.expiries == 0);
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(noticeFetches, 0);
    EXPECT_FALSE(state().reconnecting);
  }
}

TEST_F(Reconnect, NothingToDoWhileOnline) {
  // Takes back the offline flag from SetUp; even a manual attempt then has to end before it asks
  // the panel.
  panel.offline = false;
  run(recovery->tryReconnect(true));
  EXPECT_EQ(panel.initApiCalls, 0);
}

}  // namespace
}  // namespace reconnect_test
}  // namespace client::home_test
