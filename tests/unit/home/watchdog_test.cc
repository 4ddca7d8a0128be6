// The core watchdog: two misses before a restart, the back-off between restarts, its reset, and
// the times it rests.
#include "home_fixture.h"

namespace client::home_test {
namespace watchdog_test {

using namespace std::chrono_literals;

namespace {

// The watchdog alone on a page of its own, restarting through the node application.
class Watchdog : public HomeBase {
 protected:
  // The base fixture is set up first because the objects built here take its page, engine, prefs
  // and panel. HomeRecovery is given *apply, so apply has to exist before it.
  void SetUp() override {
    HomeBase::SetUp();
    apply = std::make_unique<HomeApply>(page, engine, prefs);
    recovery = std::make_unique<HomeRecovery>(page, engine, panel, *apply);
  }
  // Teardown runs in reverse: recovery goes before the HomeApply it was given, and both go before
  // the base fixture they were built on.
  void TearDown() override {
    recovery.reset();
    apply.reset();
    HomeBase::TearDown();
  }
  // The page opened with the core started and the watchdog ticking.
  void watched() {
    // This first start is engine.connects[0], which is why the tests below expect one connect as
    // long as nothing was restarted.
    startedCore(*apply);
    recovery->startCoreWatchdog();
  }
  std::unique_ptr<HomeApply> apply;
  std::unique_ptr<HomeRecovery> recovery;
  // Whole seconds between consecutive restarts. Connect 0 is the initial start and connect 1 the
  // first restart, so counting begins at index 2: connects at 0, 10, 25 and 85 s give {15, 60}.
  // With fewer than three connects the list is empty.
  std::vector<long> restartGaps() const {
    std::vector<long> gaps;
    for (std::size_t i = 2; i < engine.connects.size(); ++i) {
      gaps.push_back(std::chrono::duration_cast<std::chrono::seconds>(engine.connects[i].at - engine.connects[i - 1].at)
                         .count());
    }
    return gaps;
  }
};

TEST_F(Watchdog, OneMissThenAPresentCoreRestartsNothing) {
  watched();
  engine.running = false;
  advance(5s);
  EXPECT_EQ(state().coreMisses, 1);
  engine.running = true;
  advance(5s);
  EXPECT_EQ(state().coreMisses, 0);
  EXPECT_EQ(engine.connects.size(), 1u);
}

TEST_F(Watchdog, TwoMissesReviveTheCoreWithTheSameNodesAndModes) {
  watched();
  state().systemProxyOn = true;
  // The proxy flag is set before the core goes missing, so the revival has a mode to restore and
  // to name in its log line.
  engine.running = false;
  advance(5s);
  EXPECT_EQ(engine.connects.size(), 1u);
  advance(5s);
  ASSERT_EQ(engine.connects.size(), 2u) << "revived on the second tick";
  EXPECT_EQ(engine.connects[1].fingerprint, engine.connects[0].fingerprint);
  EXPECT_TRUE(state().coreRunning);
  EXPECT_EQ(state().coreRestarts, 1);
  EXPECT_EQ(engine.count("set proxy"), 1) << "the desktop proxy points at the new core again";
  EXPECT_EQ(logged("[Home] core is not running, restarting (attempt 1, tun=false, systemProxy=true)").size(), 1u);
  EXPECT_EQ(logged("[Home] core restarted").size(), 1u);
}

TEST_F(Watchdog, ACoreWhoseControlApiIsSilentOnTwoTicksIsStoppedAndStartedAgain) {
  watched();
  // The process is there (a stopped or hung core) but its control API never answers in time.
  engine.answers = false;
  engine.answerTakes = 3s;
  advance(5s + 3s);
  EXPECT_EQ(state().coreMisses, 1);
  EXPECT_EQ(engine.connects.size(), 1u);
  // The first silent tick took 5 s of waiting and 3 s for the unanswered call. The second needs
  // the same again, and the last 3 s leave room for what follows it.
  advance(5s + 3s + 3s);
  ASSERT_EQ(engine.connects.size(), 2u) << "revived after the second silent tick";
  EXPECT_EQ(engine.count("stop"), 1) << "the deaf core is put down before the new start";
  EXPECT_TRUE(state().coreRunning);
  EXPECT_EQ(state().coreRestarts, 1);
  EXPECT_EQ(logged("[Home] core control API does not answer, stopping it").size(), 1u);

  // The new core answers: no more restarts.
  advance(30s);
  EXPECT_EQ(engine.connects.size(), 2u);
  EXPECT_EQ(state().coreMisses, 0);
}

// Silence feeds the same coreMisses counter as a missing process, and one answer brings it back to
// zero before a second miss can stop the core.
TEST_F(Watchdog, ASilentTickFollowedByAnAnswerRestartsNothing) {
  watched();
  engine.answers = false;
  advance(5s);
  EXPECT_EQ(state().coreMisses, 1);
  engine.answers = true;
  advance(5s);
  EXPECT_EQ(state().coreMisses, 0);
  EXPECT_EQ(engine.connects.size(), 1u);
  EXPECT_EQ(engine.count("stop"), 0);
}

TEST_F(Watchdog, BackOffBetweenRestartsIsZeroFifteenSixtyThenFiveMinutes) {
  watched();
  // Each restarted core dies again, so the restart count keeps climbing and every step of the
  // back-off is reached. The four checked gaps end at 10 + 15 + 60 + 300 + 300 = 685 s, well
  // inside the 20 minutes.
  engine.dieAfterStart = true;
  engine.running = false;
  advance(20min);
  // The first restart follows the second miss; each later one waits out its back-off.
  auto gaps = restartGaps();
  // Has to be an ASSERT: the next line builds an iterator at begin() + 4, which is invalid on a
  // shorter list.
  ASSERT_GE(gaps.size(), 4u);
  EXPECT_EQ(std::vector<long>(gaps.begin(), gaps.begin() + 4), (std::vector<long>{15, 60, 300, 300}));
  // Two ticks of 5 s make the two misses, so 10 s means the first restart had no back-off added.
  EXPECT_EQ(engine.connects[1].at - engine.connects[0].at, 10s);
}

TEST_F(Watchdog, RestartCountResetsOnlyWhenTheCoreLivesMoreThan120s) {
  watched();
  engine.running = false;
  advance(10s);
  ASSERT_EQ(state().coreRestarts, 1);
  ASSERT_TRUE(state().lastCoreRestartAt);
  const auto restartedAt = *state().lastCoreRestartAt;
  // Moves to exactly 120 s after the recorded restart, whatever time has passed since. The limit
  // is strict: at 120 s the count stays, and the next 5 s take the core past it.
  advance(std::chrono::duration_cast<Ms>(restartedAt + 120s - clock->steady_now()));
  EXPECT_EQ(state().coreRestarts, 1) << "exactly 120 s keeps the count";
  advance(5s);
  EXPECT_EQ(state().coreRestarts, 0);
}

// A fetch of the subscription re-arms the watchdog's back-off.
class WatchdogAndFetch : public HomeTest {};

TEST_F(WatchdogAndFetch, AFetchRearmsTheBackOff) {
  startedCore();
  // The count is set by hand, as no restart is needed to show that the fetch clears it.
  state().coreRestarts = 3;
  run(controller->subscription().fetchSubscribe());
  EXPECT_EQ(state().coreRestarts, 0);
}

TEST_F(Watchdog, RestsWhileThePageCannotOrMustNotRunTheCore) {
  struct Case {
    const char* name;
    std::function<void(HomePageState&)> set;
  };
  // Each entry spoils one thing only. The used-up plan, for instance, ends at kFuture, so its
  // expiry cannot be what keeps the watchdog quiet.
  const Case cases[] = {
      {"expired plan", [](HomePageState& s) { s.subscribeData = subscription(1, kPast); }},
      {"traffic used up", [](HomePageState& s) { s.subscribeData = subscription(1, kFuture, 1000); }},
      {"no nodes", [](HomePageState& s) { s.nodeList.clear(); }},
      {"configuration rejected", [](HomePageState& s) { s.configRejected = true; }},
      {"enhanced-mode switch running", [](HomePageState& s) { s.togglingTun = true; }},
      {"no subscription", [](HomePageState& s) { s.subscribeData.reset(); }},
  };
  watched();
  engine.running = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole state is saved and put back so that conditions do not pile up. Time moves only
    // inside advance(), so no tick falls between the restore and the next case's change.
    HomePageState saved = state();
    c.set(state());
    // Resting means that the engine is not even asked whether the core is missing. The 30 s would
    // hold six ticks, with a core that is down throughout.
    const int asked = engine.coreMissingCalls;
    advance(30s);
    EXPECT_EQ(engine.coreMissingCalls, asked);
    EXPECT_EQ(engine.connects.size(), 1u);
    state() = saved;
  }
}

TEST_F(Watchdog, ReviveFindingTheCoreBackChangesNothing) {
  watched();
  engine.running = true;
  SubscribeData subscribe = subscription();
  // Calls the revival directly while the core runs: it has to look again before acting, and then
  // leave the count, the restart time and the log untouched.
  run(recovery->reviveCore(subscribe));
  EXPECT_EQ(state().coreRestarts, 0);
  EXPECT_FALSE(state().lastCoreRestartAt);
  EXPECT_TRUE(logged("[Home] core is not running").empty());
}

TEST_F(Watchdog, ClosedPageStopsTheWatchdog) {
  watched();
  // Closing comes before the core goes down, so a tick that still ran would show up in
  // coreMissingCalls.
  recovery->close();
  engine.running = false;
  const int asked = engine.coreMissingCalls;
  advance(30s);
  EXPECT_EQ(engine.coreMissingCalls, asked);
}

}  // namespace
}  // namespace watchdog_test
}  // namespace client::home_test
