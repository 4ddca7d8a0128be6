// The two mode tiles: the system proxy, and the enhanced mode with its rollback.
#include "client/services/pref_keys.h"
#include "client/services/singbox/singbox_errors.h"
#include "platform/async/failure.h"
#include "home_fixture.h"

namespace client::home_test {
namespace modes_test {

using namespace std::chrono_literals;

namespace {

// A core running with the usual two nodes, as the node application leaves it.
void runningCore(FakeEngine& eng, HomePageState& st) {
  // Writes the state directly instead of starting a core, so connects and steps are still empty
  // and a test sees just the calls of the switch.
  eng.running = eng.wanted = true;
  st.subscribeData = subscription();
  st.nodeList = twoNodes();
  st.coreRunning = true;
  st.statusText = "home.ready";
}

// The mode tiles alone on a page of their own.
class Modes : public HomeBase {
 protected:
  void SetUp() override {
    HomeBase::SetUp();
    modes = std::make_unique<HomeModes>(page, engine, prefs);
    modes->setOnExitChanged([this] { ++exitChanges; });
    modes->setOnCoreStarted([this] { ++coreStarts; });
  }
  void TearDown() override {
    modes.reset();
    HomeBase::TearDown();
  }
  void startedCore() { runningCore(engine, state()); }
  // Empty when nothing was stored, which is not the same as a stored false.
  std::optional<bool> remembered(const char* key) { return prefs.getBool(key); }
  std::unique_ptr<HomeModes> modes;
  int exitChanges = 0;
  int coreStarts = 0;
};

TEST_F(Modes, SystemProxyOnAndOffIsRemembered) {
  startedCore();
  run(modes->toggleHttpProxy());
  EXPECT_TRUE(state().systemProxyOn);
  EXPECT_EQ(engine.steps, std::vector<std::string>{"set proxy"});
  EXPECT_EQ(exitChanges, 1) << "the exit IP is looked up again";
  // Lets work left over from the toggle run before the preference is read.
  settle();
  EXPECT_EQ(remembered("desktop_system_proxy_on"), true);
  run(modes->toggleHttpProxy());
  EXPECT_FALSE(state().systemProxyOn);
  settle();
  EXPECT_EQ(remembered("desktop_system_proxy_on"), false);
}

TEST_F(Modes, SystemProxyFailureFlipsTheTileBackSilently) {
  startedCore();
  engine.setProxyFailure = std::make_exception_ptr(std::runtime_error("gsettings failed"));
  run(modes->toggleHttpProxy());
  EXPECT_FALSE(state().systemProxyOn);
  EXPECT_TRUE(toasts.empty());
  // Checks that no value was stored at all; a remembered false would make this fail.
  EXPECT_FALSE(remembered("desktop_system_proxy_on"));
  EXPECT_EQ(exitChanges, 0);
}

// The expired plan is checked on the way on, before the engine is asked for anything: not even a
// grant is requested. Turning off has to stay possible, or the desktop would be left pointing at a
// core the plan no longer allows.
TEST_F(Modes, AnUnusablePlanBlocksTurningOnButNotOff) {
  startedCore();
  state().subscribeData = subscription(1, kPast);
  run(modes->toggleHttpProxy());
  EXPECT_FALSE(state().systemProxyOn);
  EXPECT_EQ(toastTexts(ToastKind::warning), std::vector<std::string>{"home.expired_renew"});
  run(modes->toggleTunMode());
  EXPECT_FALSE(engine.tun);
  EXPECT_TRUE(engine.steps.empty());
  state().systemProxyOn = true;
  run(modes->toggleHttpProxy());
  EXPECT_FALSE(state().systemProxyOn);
  EXPECT_EQ(engine.steps, std::vector<std::string>{"clear proxy"});
}

TEST_F(Modes, EnhancedModeOnRestartsOnTheSamePortsAroundTheDesktopProxy) {
  startedCore();
  state().systemProxyOn = true;
  run(modes->toggleTunMode());
  // The grant comes first, while the old core still runs, so a refusal costs no connection. The
  // proxy is cleared before the stop and set after the new start, which keeps the desktop from
  // pointing at a port where nothing listens.
  EXPECT_EQ(engine.steps, (std::vector<std::string>{"grant", "clear proxy", "stop", "set proxy"}));
  ASSERT_EQ(engine.connects.size(), 1u);
  EXPECT_TRUE(engine.connects[0].tun);
  EXPECT_TRUE(engine.connects[0].reuse);
  EXPECT_TRUE(engine.tun);
  EXPECT_FALSE(state().togglingTun);
  EXPECT_EQ(coreStarts, 1) << "the selector is polled after the restart";
  settle();
  EXPECT_EQ(remembered("desktop_tun_on"), true);

  run(modes->toggleTunMode());
  EXPECT_FALSE(engine.tun);
  EXPECT_EQ(engine.steps.back(), "revoke") << "capabilities are removed after the restart";
  settle();
  EXPECT_EQ(remembered("desktop_tun_on"), false);
}

// The grant takes 5 s, so the second tap falls into the middle of the first switch. If it were
// accepted, there would be a second grant or the mode would be off again at the end.
TEST_F(Modes, ASecondTapWhileSwitchingDoesNothing) {
  startedCore();
  engine.tunPermissionTakes = 5s;
  modes->tapEnhancedMode();
  settle();
  EXPECT_TRUE(state().togglingTun);
  modes->tapEnhancedMode();
  advance(10s);
  EXPECT_EQ(engine.count("grant"), 1);
  EXPECT_EQ(engine.connects.size(), 1u);
  EXPECT_TRUE(engine.tun);
}

// One failed switch, starting with the core running and the system proxy on. A null grantFailure
// means the grant succeeds and the starts decide. The rows fill the members by position, so their
// order counts.
struct RollbackCase {
  const char* name;
  std::exception_ptr grantFailure;
  std::vector<std::exception_ptr> connectFailures;  // of the switch's start, then the rollback's
  std::vector<std::string> steps;
  bool running, proxyOn;
  std::string status;
  std::string toast;
};

// Connects are not part of steps, so the restart and the rollback both lie between "stop" and the
// last proxy step. With one queued failure the switch's start throws and the rollback finds the
// queue empty and succeeds: the proxy is set again. With two, the rollback throws as well and the
// proxy is cleared.
TEST_F(Modes, EnhancedModeRollback) {
  const RollbackCase cases[] = {
      {"authorisation cancelled: core untouched, desktop proxy set again",
       std::make_exception_ptr(singboxError("singbox.auth_cancelled")),
       {},
       {"grant", "set proxy"},
       true,
       true,
       "home.ready",
       "home.admin_required"},
      {"no pkexec on the machine: the toast, and the log says why",
       std::make_exception_ptr(std::runtime_error("cannot start pkexec: No such file or directory")),
       {},
       {"grant", "set proxy"},
       true,
       true,
       "home.ready",
       "home.toggle_failed"},
      {"grant failed", std::make_exception_ptr(singboxError("singbox.permission_failed", {"setcap: no"})),
       {},
       {"grant", "set proxy"},
       true,
       true,
       "home.ready",
       "home.toggle_failed"},
      {"core fails with TUN: back in the previous mode, the start failure shown", nullptr,
       {std::make_exception_ptr(SingboxError("singbox.start_failed_detail", "core start failed: tun busy"))},
       {"grant", "clear proxy", "stop", "set proxy"},
       true,
       true,
       "home.ready",
       "core start failed: tun busy"},
      {"both starts fail: stopped, proxy cleared, tiles off", nullptr,
       {std::make_exception_ptr(std::runtime_error("tun busy")), std::make_exception_ptr(std::runtime_error("again"))},
       {"grant", "clear proxy", "stop", "clear proxy"},
       false,
       false,
       "home.start_failed_retry",
       "home.toggle_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshCase();
    FakeEngine eng;
    home::Page ctlPage{client::Toasts(toastCenter)};
    HomeModes ctl(ctlPage, eng, prefs);
    auto& st = ctlPage.state();
    // Sets the status to home.ready, which is why the rows that end in the previous mode expect
    // that text.
    runningCore(eng, st);
    st.systemProxyOn = true;
    eng.tunPermissionFailure = c.grantFailure;
    // Keeps the order of the row: the first is for the switch's start, the second for the
    // rollback's.
    for (const auto& f : c.connectFailures) eng.connectFailures.push_back(f);

    run(ctl.toggleTunMode());

    EXPECT_EQ(eng.steps, c.steps);
    EXPECT_FALSE(eng.tun);
    EXPECT_FALSE(st.togglingTun);
    EXPECT_EQ(st.coreRunning, c.running);
    EXPECT_EQ(st.systemProxyOn, c.proxyOn);
    EXPECT_EQ(st.statusText, c.status);
    EXPECT_EQ(toastTexts(ToastKind::error), std::vector<std::string>{c.toast});
    // The log must name the failure that began the rollback. When both starts fail that is "tun
    // busy", not the later "again".
    const std::string cause = async::describe(c.grantFailure ? c.grantFailure : c.connectFailures.front());
    // Compares the whole list, so a second line about the same switch would fail the row too.
    EXPECT_EQ(logged("[Home] enhanced mode switch failed: "),
              std::vector<std::string>{"[Home] enhanced mode switch failed: " + cause});
    // Begins at 1 because the first connect is the attempt with the mode on. Rows whose grant
    // fails have no connects, and the loop does nothing.
    for (std::size_t i = 1; i < eng.connects.size(); ++i) {
      EXPECT_FALSE(eng.connects[i].tun) << "the rollback starts in the previous mode";
      EXPECT_TRUE(eng.connects[i].reuse);
    }
    settle();
    // Asks whether the key exists, so a stored false would count as remembered as well.
    EXPECT_FALSE(prefs.contains(client::prefkeys::desktopTunOn)) << "a failed switch is not remembered";
  }
}

}  // namespace
}  // namespace modes_test
}  // namespace client::home_test
