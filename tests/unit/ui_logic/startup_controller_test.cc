/*
 * Drives StartupController through start, retry, session expiry and exit, with fake services, a
 * recording window and a virtual clock. A test sets the fakes, calls the controller, then uses
 * settle() or advance() to let the pending coroutines run; nothing moves on between those calls.
 * Results are read from the controller's observable state, the services' counters, the window's
 * steps and the log. Because time is virtual, limits of several seconds are checked to the
 * millisecond without waiting.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/controllers/startup_controller.h"
#include "client/services/log_buffer.h"
#include "client/services/ui_scale.h"
#include "platform/async/time.h"
#include "platform/async/virtual_clock.h"
#include "fake_startup_services.h"
#include "recording_window.h"
#include "platform/prefs/prefs.h"
#include "support/core/test_log.h"
#include "support/env/test_env.h"

namespace client {
namespace startup_controller_test {

using namespace std::chrono_literals;

namespace {

using Ms = std::chrono::milliseconds;

// Shared set-up for the start-up tests. The controller is declared last and so is destroyed before
// the services, window and scale it was given.
class Startup : public testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    // The clock must be in place before the controller is built, since the start time passed below
    // is read from it.
    async::setClock(clock);
    test_log::buffer().clear();
    controller = std::make_unique<StartupController>(services, window, scale, "Orvane Connect",
                                                     async::clock().steady_now());
  }
  void TearDown() override {
    // The controller goes first, while the virtual clock is still installed; only then does the
    // clock return to the default.
    controller.reset();
    async::setClock(nullptr);
  }

  // Moving the clock makes timers due; draining the main context then runs the work that has
  // become ready. Both are needed for a sleeping coroutine to go on.
  void advance(Ms d) {
    clock->advance(d);
    async::drainMainContext();
  }
  // Runs what is ready now without letting time pass, so logged durations stay at 0 ms.
  void settle() { advance(0ms); }

  // The messages logged so far that hold the prefix, from the prefix on (the logger puts its
  // level mark in front).
  std::vector<std::string> logged(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : test_log::buffer().entries()) {
      auto at = e.message.find(prefix);
      if (at != std::string::npos) out.push_back(e.message.substr(at));
    }
    return out;
  }
  int windowSteps(const std::string& step) {
    // Compares whole texts: "size" would not count "size 520.0x841.1".
    return std::count(window.steps.begin(), window.steps.end(), step);
  }

  std::shared_ptr<async::VirtualClock> clock;
  FakeServices services;
  RecordingWindow window;
  prefs::Store prefs{test_env::freshPrefsFile()};
  UiScale scale{prefs};
  std::unique_ptr<StartupController> controller;
};

// One row of the decision table. The fields up to searchFinds are set on the services; those from
// screen on are what must come out.
struct FirstScreenCase {
  const char* name;
  std::optional<std::string> token;
  bool restored;
  std::optional<std::string> base;
  bool offline;
  std::optional<std::string> searchFinds;
  AppScreenState screen;
  bool searched, revalidated;
  std::string status;
  std::string line;
};

TEST_F(Startup, FirstScreenDecisionTable) {
  const std::string none;
  // A token alone leads to the signed-in screen, even offline or without a route. Without one, a
  // restored route or an online base is enough for the sign-in screen. Otherwise a search decides:
  // with base a.test and offline set, it runs, finds b.test, and the line names b.test. If it
  // finds nothing, the error screen follows. A row either searches or revalidates, not both.
  const FirstScreenCase cases[] = {
      {"token, nothing cached", "tok", false, std::nullopt, false, std::nullopt,
       AppScreenState::auth, false, true, "app.preparing_engine",
       "[Startup] signed in, API: pending, 0 ms"},
      {"token and route", "tok", true, "https://a.test", false, std::nullopt,
       AppScreenState::auth, false, true, "app.preparing_engine",
       "[Startup] signed in, API: https://a.test, 0 ms"},
      {"token while offline", "tok", false, "https://a.test", true, std::nullopt,
       AppScreenState::auth, false, true, "app.preparing_engine",
       "[Startup] signed in, API: https://a.test, 0 ms"},
      {"cached route", std::nullopt, true, "https://a.test", false, std::nullopt,
       AppScreenState::unauth, false, true, "app.preparing_engine",
       "[Startup] signed out, API: https://a.test, 0 ms"},
      {"active base, online", std::nullopt, false, "https://a.test", false, std::nullopt,
       AppScreenState::unauth, false, true, "app.preparing_engine",
       "[Startup] signed out, API: https://a.test, 0 ms"},
      {"active base, offline: search finds", std::nullopt, false, "https://a.test", true,
       "https://b.test", AppScreenState::unauth, true, false, "app.connecting_server",
       "[Startup] signed out, API: https://b.test, 0 ms"},
      {"nothing: search finds", std::nullopt, false, std::nullopt, false, "https://b.test",
       AppScreenState::unauth, true, false, "app.connecting_server",
       "[Startup] signed out, API: https://b.test, 0 ms"},
      {"nothing: search fails", std::nullopt, false, std::nullopt, false, std::nullopt,
       AppScreenState::error, true, false, "app.connecting_server",
       "[Startup] signed out, API: pending, 0 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning in place resets answers and counters together while the object stays at the same
    // address, which the controller relies on.
    services = FakeServices();
    services.token = c.token;
    services.routeRestored = c.restored;
    services.base = c.base;
    services.offline = c.offline;
    services.searchFinds = c.searchFinds;
    test_log::buffer().clear();
    controller = std::make_unique<StartupController>(services, window, scale, "Orvane Connect",
                                                     async::clock().steady_now());
    // Before start() the state is loading whatever the services would answer.
    EXPECT_EQ(controller->screenState.value(), AppScreenState::loading);
    controller->start();
    settle();
    EXPECT_EQ(controller->screenState.value(), c.screen);
    EXPECT_EQ(services.searches, c.searched ? 1 : 0);
    EXPECT_EQ(services.revalidations, c.revalidated ? 1 : 0);
    EXPECT_EQ(controller->statusKey.value(), c.status);
    // The error key belongs to the error screen alone; in the other rows it must be empty.
    EXPECT_EQ(controller->errorKey(),
              c.screen == AppScreenState::error ? std::optional<std::string>("app.server_unreachable")
                                                : std::nullopt);
    EXPECT_EQ(logged("[Startup] signed"), std::vector<std::string>{c.line});
    EXPECT_FALSE(controller->bootstrapping());
  }
}

TEST_F(Startup, RetryWhileBootstrappingDoesNothingAndLocalInitRunsOnce) {
  // The search stays pending for five seconds and, as searchFinds is unset, then ends without a
  // result. That gives a window in which retry() can be called too early.
  services.searchTakes = 5s;
  controller->start();
  settle();
  EXPECT_EQ(controller->statusKey.value(), "app.connecting_server");
  EXPECT_TRUE(controller->bootstrapping());
  controller->retry();
  controller->retry();
  advance(5s);
  // One search despite two retries: they were dropped, not queued for later.
  EXPECT_EQ(services.searches, 1);
  ASSERT_EQ(controller->screenState.value(), AppScreenState::error);

  // Retry: the loading screen with the last status, then only the route part again.
  services.searchFinds = "https://b.test";
  controller->retry();
  EXPECT_EQ(controller->screenState.value(), AppScreenState::loading);
  EXPECT_EQ(controller->statusKey.value(), "app.connecting_server");
  EXPECT_FALSE(controller->errorKey());
  // The second search takes five seconds too, so the screen changes only after this step.
  advance(5s);
  EXPECT_EQ(controller->screenState.value(), AppScreenState::unauth);
  EXPECT_EQ(services.searches, 2);
  // These counts stay at 1 across the retry because local init had already succeeded; only the
  // searches went up.
  EXPECT_EQ(windowSteps("init"), 1);
  EXPECT_EQ(windowSteps("show"), 1);
  EXPECT_EQ(services.exitReports, 1);
  EXPECT_EQ(services.proxyResets, 1);
}

TEST_F(Startup, LocalInitSetsTheWindowUpAndLogsItsTimings) {
  services.token = "tok";
  services.proxyResetTakes = 1500ms;
  services.proxyResetFails = true;
  // The controller took its start time at 0 ms in SetUp, so this step becomes the "pre 412 ms" of
  // the log line.
  advance(412ms);  // time spent before the first frame
  controller->start();
  settle();
  EXPECT_EQ(controller->screenState.value(), AppScreenState::auth);
  EXPECT_EQ(window.options->title, "Orvane Connect");
  EXPECT_EQ(windowSteps("prevent close"), 1);
  EXPECT_TRUE(window.closeHandler);
  // The proxy reset is not waited for: it is missing from the line.
  EXPECT_EQ(logged("[Startup] local init"),
            std::vector<std::string>{"[Startup] local init: pre 412 ms, {window: 0, tray: 0, engine: 0}"});
  // The fake import always throws. The failure is only logged, and the signed-in screen above was
  // reached all the same.
  EXPECT_EQ(logged("sing-box binary pre-import failed"),
            std::vector<std::string>{"sing-box binary pre-import failed: no core in assets"});
  // No view was set in this test, so the leftover core check has no drawing to wait for and has
  // already run.
  EXPECT_EQ(services.stops, 1);
  // The reset fails at the end of its 1500 ms, yet its line with the duration is still logged.
  advance(1500ms);
  EXPECT_EQ(logged("[Startup] system proxy reset done"),
            std::vector<std::string>{"[Startup] system proxy reset done: 1500 ms"});
}

TEST_F(Startup, TheLeftoverCoreCheckWaitsForTheFirstScreenAndHoldsCoreStartsTillItEnds) {
  services.token = "tok";
  services.stopTakes = 300ms;
  std::vector<std::function<void()>> drawnSteps;
  // The second callback receives work to be run once the screen is drawn. Keeping the step in a
  // list lets the test choose that moment.
  controller->setView({nullptr, [&](std::function<void()> step) { drawnSteps.push_back(step); }});
  // The dashboard may start the core as soon as it is built: the hold must be in place by then.
  int holdsWhenShown = -1;
  // Reads the counter at the very change to the signed-in screen. Checking after settle() would
  // not tell whether the hold came before or after it.
  auto shown = controller->screenState.listen([&](AppScreenState s) {
    if (s == AppScreenState::auth) holdsWhenShown = services.holds;
  });
  controller->start();
  settle();
  ASSERT_EQ(controller->screenState.value(), AppScreenState::auth);
  EXPECT_EQ(holdsWhenShown, 1);
  // The hold is a shared task handed to the services. It must exist and still be pending here,
  // which is what keeps core starts back.
  ASSERT_TRUE(services.startHold.valid());
  EXPECT_FALSE(services.startHold.done());
  EXPECT_EQ(services.stops, 0) << "nothing of the check before the first screen is drawn";
  ASSERT_EQ(drawnSteps.size(), 1u);

  advance(2s);
  EXPECT_EQ(services.stops, 0) << "the check waits for the drawing, not for a time";
  // Stands for the first frame being drawn; the stop begins only from here.
  drawnSteps[0]();
  settle();
  EXPECT_EQ(services.stops, 1);
  EXPECT_FALSE(services.startHold.done()) << "starts are held while the stop runs";
  advance(300ms);
  EXPECT_TRUE(services.startHold.done());
  EXPECT_EQ(logged("sing-box binary pre-import failed").size(), 1u);
  // The 300 ms are the stop alone. The two seconds spent waiting for the drawing are not part of
  // the figure.
  EXPECT_EQ(logged("[Startup] leftover core check"),
            std::vector<std::string>{"[Startup] leftover core check after the first screen: 300 ms"});
}

TEST_F(Startup, TheLeftoverCoreCheckRunsOnceThoughStartUpIsRetried) {
  struct Case {
    const char* name;
    bool initFails;  // else the route search fails
  };
  // The two failures fall on either side of the check: a failed local init ends before it, a
  // failed search ends after it has been set going. The retry must therefore run it in the first
  // case and leave it alone in the second.
  for (const Case c : {Case{"local init fails first", true}, Case{"route search fails first", false}}) {
    SCOPED_TRACE(c.name);
    services = FakeServices();
    services.exitReportFails = c.initFails;
    controller = std::make_unique<StartupController>(services, window, scale, "Orvane Connect",
                                                     async::clock().steady_now());
    int drawnAsked = 0;
    // Runs the step at once, as if the screen were drawn immediately, so the check completes
    // within settle().
    controller->setView({nullptr, [&](std::function<void()> step) {
                           ++drawnAsked;
                           step();
                         }});
    controller->start();
    settle();
    ASSERT_EQ(controller->screenState.value(), AppScreenState::error);
    // A local init that failed has not got as far as the check.
    EXPECT_EQ(services.holds, c.initFails ? 0 : 1);
    EXPECT_EQ(services.stops, c.initFails ? 0 : 1);

    // Clearing the init failure and giving the search a result lets the retry succeed in both
    // cases.
    services.exitReportFails = false;
    services.searchFinds = "https://b.test";
    controller->retry();
    settle();
    ASSERT_EQ(controller->screenState.value(), AppScreenState::unauth);
    // In the first case the count goes from 0 to 1; in the second it was 1 and must not reach 2.
    EXPECT_EQ(services.holds, 1);
    EXPECT_EQ(services.stops, 1);
    EXPECT_EQ(drawnAsked, 1);
    EXPECT_TRUE(services.startHold.done());
  }
}

// An exit while the leftover-core step is pending: one that has begun is let finish before the
// core's shutdown (its stop of an earlier run's core and its install must not be cut off, nor its
// worker threads run into the process's end); one still waiting for the drawing never begins.
TEST_F(Startup, AnExitLetsABegunLeftoverCoreStepFinishAndDropsOneNotYetBegun) {
  for (const bool begun : {true, false}) {
    SCOPED_TRACE(begun ? "begun" : "waiting for the drawing");
    services = FakeServices();
    services.token = "tok";
    services.stopTakes = 300ms;
    controller = std::make_unique<StartupController>(services, window, scale, "Orvane Connect",
                                                     async::clock().steady_now());
    std::vector<std::function<void()>> drawnSteps;
    controller->setView({nullptr, [&](std::function<void()> step) { drawnSteps.push_back(step); }});
    controller->start();
    settle();
    ASSERT_EQ(drawnSteps.size(), 1u);
    // Running the stored step starts the 300 ms stop. Left alone, the step is still only a
    // callback in the list when the exit comes.
    if (begun) {
      drawnSteps[0]();
      settle();
      ASSERT_EQ(services.stops, 1);
    }
    int allowed = 0;
    controller->onExitRequest([&] { ++allowed; });
    settle();
    // In the begun case the stop still has 300 ms to go, so the shutdown count is 0; in the other
    // there is nothing to wait for and it is already 1.
    EXPECT_EQ(services.shutdowns, begun ? 0 : 1) << "the core's shutdown waits for a begun step";
    advance(300ms);
    EXPECT_EQ(services.shutdowns, 1);
    EXPECT_EQ(allowed, 1);
    EXPECT_EQ(services.stops, begun ? 1 : 0);
    EXPECT_TRUE(services.startHold.done()) << "no core start is left waiting";
    // The frame drawn late starts nothing any more.
    if (!begun) drawnSteps[0]();
    settle();
    EXPECT_EQ(services.stops, begun ? 1 : 0);
  }
}

TEST_F(Startup, AFailedLocalInitShowsTheErrorScreenAndRetryRunsItAgain) {
  services.token = "tok";
  // A throwing exit report makes the whole local init fail, which has its own error key, apart
  // from the one for an unreachable server.
  services.exitReportFails = true;
  controller->start();
  settle();
  EXPECT_EQ(controller->screenState.value(), AppScreenState::error);
  EXPECT_EQ(controller->errorKey(), std::optional<std::string>("app.init_failed"));
  EXPECT_FALSE(controller->localInitDone());
  EXPECT_FALSE(controller->bootstrapping());

  services.exitReportFails = false;
  controller->retry();
  settle();
  EXPECT_EQ(controller->screenState.value(), AppScreenState::auth);
  EXPECT_TRUE(controller->localInitDone());
  // Once for the failed run and once for the retry: a local init that failed does not count as
  // done and is run from there again.
  EXPECT_EQ(services.exitReports, 2);
}

TEST_F(Startup, SessionExpiryGoesBackToSignInAndStopsALateCore) {
  struct Case {
    const char* name;
    bool proxyFails;
    std::optional<std::string> tokenLater;
    bool coreLater;
    int stopsAtOnce, stopsAfter3s;
  };
  // The last two numbers are the stops right after expiry and after three seconds. In the first
  // row the immediate stop gives 1, the core is running again later with no token, and a second
  // stop gives 2. A new token means the core belongs to the new session, so the count stays at 1.
  // When the proxy reset fails, the first stop is skipped but the later one still happens: 0, then
  // 1.
  const Case cases[] = {
      {"late core stopped", false, std::nullopt, true, 1, 2},
      {"no core later", false, std::nullopt, false, 1, 1},
      {"signed in again meanwhile", false, "new", true, 1, 1},
      {"proxy reset fails: no stop at once", true, std::nullopt, true, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services = FakeServices();
    services.proxyResetFails = c.proxyFails;
    int replaced = 0;
    // Returning true tells the controller that the view took over; the delayed second stop follows
    // only with such a view.
    controller->setView({[&] {
      ++replaced;
      return true;
    }});
    async::Scope scope;
    scope.spawn(controller->handleSessionExpired());
    settle();
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(services.stops, c.stopsAtOnce);
    // Set after the first stop, which cleared coreRunning, so these are the values the check at
    // three seconds finds.
    services.token = c.tokenLater;
    services.coreRunning = c.coreLater;
    // One millisecond short of three seconds nothing more may happen; the next one brings the
    // second stop if it is due.
    advance(2999ms);
    EXPECT_EQ(services.stops, c.stopsAtOnce);
    advance(1ms);
    EXPECT_EQ(services.stops, c.stopsAfter3s);
  }
  EXPECT_FALSE(logged("[Startup] session expired, back to login").empty());
}

TEST_F(Startup, SessionExpiryWithoutAViewDoesNotWaitForTheSecondStop) {
  services.coreRunning = true;
  async::Scope scope;
  scope.spawn(controller->handleSessionExpired());
  settle();
  // The first stop cleared the flag. Setting it again offers the later check a running core, so a
  // count of 1 shows that no such check took place.
  services.coreRunning = true;
  advance(5s);
  EXPECT_EQ(services.stops, 1);
}

TEST_F(Startup, CloseWithACoreThatNeverStopsEndsWithinTheLimitAndCleansUpOnce) {
  services.token = "tok";
  services.coreNeverStops = true;
  controller->start();
  settle();
  // Drops the start-up steps, so the list below holds only what closing does.
  window.steps.clear();

  // The close button and a platform exit request together.
  window.closeHandler();
  async::Scope scope;
  bool exitAllowed = false;
  // The pointers are parameters, not captures: the lambda object is gone after this statement,
  // while parameters live on in the coroutine's frame until the clean-up ends.
  scope.spawn([](StartupController* c, bool* allowed) -> async::Task<void> {
    co_await c->cleanupAndExit();
    *allowed = true;
  }(controller.get(), &exitAllowed));
  settle();
  // The window disappears at once, and only once for both requests; the rest waits for the core.
  EXPECT_EQ(window.steps, std::vector<std::string>{"hide"});
  // The limit is six seconds: at 5999 ms the exit is still held back, and one millisecond later it
  // is allowed although the shutdown has not returned.
  advance(5999ms);
  EXPECT_FALSE(exitAllowed);
  EXPECT_EQ(windowSteps("destroy"), 0);
  advance(1ms);
  EXPECT_TRUE(exitAllowed);
  // Closing was prevented during set-up, so that is lifted before the window is destroyed.
  const std::vector<std::string> expected = {"hide", "allow close", "destroy"};
  EXPECT_EQ(window.steps, expected);
  EXPECT_EQ(services.shutdowns, 1);
}

TEST_F(Startup, AnExitRequestIsAllowedOnceTheCleanUpIsDone) {
  services.coreNeverStops = true;
  int allowed = 0;
  controller->onExitRequest([&] { ++allowed; });
  // The signal arrives while the exit request is still waiting. Both share one clean-up, so one
  // shutdown is counted and the callback runs once, after 5 + 1 seconds.
  controller->onExitSignal();
  settle();
  advance(5s);
  EXPECT_EQ(allowed, 0);
  advance(1s);
  EXPECT_EQ(allowed, 1);
  EXPECT_EQ(services.shutdowns, 1);
  // The signal ends like the close button: the window goes.
  EXPECT_EQ(windowSteps("destroy"), 1);
}

TEST(StartupSeed, BuildThemeColourIsTheSeed) {
  // The six hex digits become the low 24 bits and 0xFF is put on top as full opacity: ea8072 gives
  // 0xFFEA8072. With no colour, or one that is not hex, the built-in seed is used.
  EXPECT_EQ(StartupController::seedColor("#ea8072"), 0xFFEA8072u);
  EXPECT_EQ(StartupController::seedColor(std::nullopt), 0xFF22B83Du);
  EXPECT_EQ(StartupController::seedColor("#zzz"), 0xFF22B83Du);
}

}  // namespace
}  // namespace startup_controller_test
}  // namespace client
