// What the core is made to do with a node list: nothing, a reload, a start with the remembered
// modes, or a shutdown for an unusable plan.
#include "client/services/pref_keys.h"
#include "client/services/singbox/singbox_config_exception.h"
#include "client/services/singbox/singbox_errors.h"
#include "home_fixture.h"

namespace client::home_test {
namespace apply_nodes_test {

using namespace std::chrono_literals;

namespace {

// One row of the decision table: the state before, the failures to script and the outcome to
// expect. Name, subscription and nodes must stay the first three members, because the rows fill
// them by position. The defaults describe a quiet outcome, so a row that sets no expectation
// demands no engine calls, no toasts, an empty status and a core that is off.
struct ApplyCase {
  const char* name;
  SubscribeData subscribe;
  NodeList nodes;
  // Where the page and the engine stand before.
  bool coreRunning = false;         // as the page believes
  // Sets both running and wanted of the fake. It differs from coreRunning in the adoption row,
  // where the page thinks the core is gone while the process is alive.
  bool engineRunning = false;       // as it really is
  // Also fills nodeList and sets modesRestored, so the page looks as if an earlier application had
  // succeeded and the remembered modes are not due again.
  bool applied = false;             // appliedFingerprint holds the two usual nodes
  bool systemProxyOn = false;
  bool rememberProxy = false, rememberTun = false;
  // Queued as a single failure: the first start of the row throws it, and a second start would
  // succeed.
  std::exception_ptr connectFailure;
  // Unlike connectFailure, these stay set for the whole row, so a repeated call fails again.
  std::exception_ptr reloadFailure, setProxyFailure, clearProxyFailure;
  // Has an effect only together with reloadFailure, since the fake looks at it on a failing
  // reload.
  bool reloadLeavesNoCore = false;
  // What must follow.
  int connects = 0, reloads = 0, stops = 0, proxySets = 0;
  std::string status;
  bool running = false, proxyOn = false, rejected = false;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
};

// Builds the rows in code instead of one initialiser list, so a row names just the members that
// differ from the defaults. The braces around a row let the name c be used again.
std::vector<ApplyCase> applyCases() {
  // The same two nodes in the other order. The row that uses them expects no reload, so it holds
  // only while the fingerprint ignores order.
  NodeList reordered = twoNodes();
  std::swap(reordered[0], reordered[1]);
  NodeList changed = twoNodes();
  changed.push_back(node("美国 03", 2053));
  std::vector<ApplyCase> cases;
  {
    // An empty plan id becomes a JSON null for plan_id. The nodes are usable here, so the plan
    // alone keeps connects at 0.
    ApplyCase c{"no plan: the core is never started", subscription(std::nullopt), twoNodes()};
    c.status = "";
    cases.push_back(c);
  }
  {
    // proxyOn keeps its default of false although the row begins with the proxy on, so the
    // shutdown must also turn the tile off.
    ApplyCase c{"expired while running with the system proxy on", subscription(1, kPast), twoNodes()};
    c.coreRunning = c.engineRunning = c.applied = c.systemProxyOn = true;
    c.stops = 1;
    c.status = "home.expired_renew";
    c.warnings = {"home.expired_renew"};
    cases.push_back(c);
  }
  {
    ApplyCase c{"expired, the desktop proxy cannot be cleared: the core it points at keeps running",
                subscription(1, kPast), twoNodes()};
    // The failed clear leaves the desktop pointing at the core's port. Stopping the core now would
    // cut the desktop off, hence stops stays 0 and both running and proxyOn stay true.
    c.coreRunning = c.engineRunning = c.applied = c.systemProxyOn = true;
    c.clearProxyFailure = std::make_exception_ptr(std::runtime_error("gsettings failed"));
    c.running = c.proxyOn = true;
    c.status = "home.expired_renew";
    c.warnings = {"home.expired_renew"};
    c.errors = {"home.toggle_failed"};
    cases.push_back(c);
  }
  {
    ApplyCase c{"expired, the clear fails but the desktop never pointed at the core: stopped",
                subscription(1, kPast), twoNodes()};
    // systemProxyOn is left false, which is the one difference in the starting state from the row
    // before. The same failure then neither holds back the stop nor raises a toast.
    c.coreRunning = c.engineRunning = c.applied = true;
    c.clearProxyFailure = std::make_exception_ptr(std::runtime_error("gsettings failed"));
    c.stops = 1;
    c.status = "home.expired_renew";
    cases.push_back(c);
  }
  {
    // A panel's "no end" sent as a number is no expiry in 1969.
    ApplyCase c{"a plan without an end sent as expired_at -1 starts the core", subscription(1, -1), twoNodes()};
    c.connects = 1;
    c.running = true;
    c.status = "home.starting_engine";
    cases.push_back(c);
  }
  {
    // proxySets is 1 although setting fails, because the fake notes the step before it throws. The
    // core still counts as started, and proxyOn stays false.
    ApplyCase c{"remembered system proxy that cannot be set shows off", subscription(), twoNodes()};
    c.rememberProxy = true;
    c.setProxyFailure = std::make_exception_ptr(std::runtime_error("plug-in failed"));
    c.connects = 1;
    c.proxySets = 1;
    c.running = true;
    c.status = "home.starting_engine";
    c.errors = {"home.toggle_failed"};
    cases.push_back(c);
  }
  {
    NodeList more = twoNodes();
    more.push_back(node("美国 03", 2053));
    // connects stays 0: the fallback start belongs to the engine's own reload, and the fake stands
    // in for both with one exception and a core that is no longer running.
    ApplyCase c{"reload and its fallback start fail: stopped at once", subscription(), more};
    c.coreRunning = c.engineRunning = c.applied = true;
    c.reloadFailure = std::make_exception_ptr(std::runtime_error("start failed"));
    c.reloadLeavesNoCore = true;
    c.reloads = 1;
    c.status = "home.start_failed_retry";
    cases.push_back(c);
  }
  {
    NodeList more = twoNodes();
    more.push_back(node("美国 03", 2053));
    ApplyCase c{"reload on a full disk: the core keeps running and the person is told", subscription(), more};
    c.coreRunning = c.engineRunning = c.applied = true;
    // The error carries a key and a finished message. Status and toast must show the message, not
    // the key.
    c.reloadFailure = std::make_exception_ptr(SingboxError("singbox.disk_full", "disk full"));
    c.reloads = 1;
    c.running = true;
    c.status = "disk full";
    c.errors = {"disk full"};
    cases.push_back(c);
  }
  {
    // 1000 used of a quota of 1000 already counts as exhausted, so the limit itself is included.
    // With no core and no proxy to turn off, the status text is the sole sign of it.
    ApplyCase c{"exhausted with no core and no mode: no stop, no toast", subscription(1, kFuture, 1000), twoNodes()};
    c.status = "home.traffic_exhausted";
    cases.push_back(c);
  }
  {
    ApplyCase c{"empty list at first start", subscription(), {}};
    c.status = "home.nodes_load_failed_retry";
    cases.push_back(c);
  }
  {
    // An empty status means the page's text is left as it was, in contrast to the first start,
    // where the same empty list reports a failed load.
    ApplyCase c{"empty list while running keeps the nodes", subscription(), {}};
    c.coreRunning = c.engineRunning = c.applied = true;
    c.running = true;
    c.status = "";
    cases.push_back(c);
  }
  {
    ApplyCase c{"same fingerprint while running: confirmed only", subscription(), twoNodes()};
    c.coreRunning = c.engineRunning = c.applied = true;
    c.running = true;
    c.status = "home.ready";
    cases.push_back(c);
  }
  {
    ApplyCase c{"order-only change: no reload", subscription(), reordered};
    c.coreRunning = c.engineRunning = c.applied = true;
    c.running = true;
    c.status = "home.ready";
    cases.push_back(c);
  }
  {
    // Three nodes against the two applied give another fingerprint, so the running core is
    // reloaded rather than connected again. The proxy was on and has to be set once more
    // afterwards.
    ApplyCase c{"changed list while running: hot reload, proxy re-pointed", subscription(), changed};
    c.coreRunning = c.engineRunning = c.applied = c.systemProxyOn = true;
    c.reloads = 1;
    c.proxySets = 1;
    c.running = c.proxyOn = true;
    c.status = "home.starting_engine";
    cases.push_back(c);
  }
  {
    // The page's belief is wrong here: the engine says the core runs, so the page takes it over
    // with no connect and no reload.
    ApplyCase c{"same list, core believed gone but alive: adopted", subscription(), twoNodes()};
    c.engineRunning = c.applied = true;
    c.running = true;
    c.status = "home.ready";
    cases.push_back(c);
  }
  {
    // The equal fingerprint alone must not end the work. With no process behind it, a start is
    // still needed.
    ApplyCase c{"same list, core really gone: started again", subscription(), twoNodes()};
    c.applied = true;
    c.connects = 1;
    c.running = true;
    c.status = "home.starting_engine";
    cases.push_back(c);
  }
  {
    // Both modes are remembered, yet one proxy step is expected and the connect must carry tun
    // false, which the loop at the end of the table test checks.
    ApplyCase c{"first start restores the system proxy, not the enhanced mode", subscription(), twoNodes()};
    c.rememberProxy = c.rememberTun = true;
    c.connects = 1;
    c.proxySets = 1;
    c.running = c.proxyOn = true;
    c.status = "home.starting_engine";
    cases.push_back(c);
  }
  {
    // A rejected configuration sets its own flag and status instead of the general start failure,
    // and the start is not tried a second time.
    ApplyCase c{"configuration rejected", subscription(), twoNodes()};
    c.connectFailure = std::make_exception_ptr(SingboxConfigException("unknown outbound type", false));
    c.connects = 1;
    c.status = "singbox.config_rejected";
    c.rejected = true;
    cases.push_back(c);
  }
  {
    ApplyCase c{"other start failure", subscription(), twoNodes()};
    c.connectFailure = std::make_exception_ptr(std::runtime_error("port taken"));
    c.connects = 1;
    c.status = "home.start_failed_retry";
    cases.push_back(c);
  }
  return cases;
}

// The node application alone on a page of its own.
class ApplyNodes : public HomeBase {
 protected:
  // The base goes first because it installs the virtual clock and empties the preferences before
  // HomeApply is built on them.
  void SetUp() override {
    HomeBase::SetUp();
    apply = std::make_unique<HomeApply>(page, engine, prefs);
    apply->setOnCoreStarted([this] { ++coreStarts; });
  }
  void TearDown() override {
    // Destroyed before the base takes the virtual clock away, so the object does not outlive the
    // clock it ran on.
    apply.reset();
    HomeBase::TearDown();
  }
  void startedCore() { HomeBase::startedCore(*apply); }
  std::unique_ptr<HomeApply> apply;
  int coreStarts = 0;
};

// Gives a row its own engine, page and HomeApply, so no queue, fingerprint or recorded call
// carries over. Preferences and the toast centre are shared with the fixture and have to be
// emptied in between.
TEST_F(ApplyNodes, DecisionTable) {
  for (const auto& c : applyCases()) {
    SCOPED_TRACE(c.name);
    freshCase();
    FakeEngine eng;
    // A new page on the fixture's toast centre, since toastTexts() collects from that centre.
    home::Page ctlPage{client::Toasts(toastCenter)};
    HomeApply ctl(ctlPage, eng, prefs);
    auto& store = prefs;
    // Written to the end before the application runs, because the first start reads the remembered
    // modes.
    if (c.rememberProxy) async::blockOn(store.setBool("desktop_system_proxy_on", true));
    if (c.rememberTun) async::blockOn(store.setBool("desktop_tun_on", true));
    auto& st = ctlPage.state();
    st.coreRunning = c.coreRunning;
    st.systemProxyOn = c.systemProxyOn;
    st.subscribeData = c.subscribe;
    if (c.applied) {
      st.appliedFingerprint = NodeTags::nodesFingerprint(twoNodes());
      st.nodeList = twoNodes();
      st.modesRestored = true;
    }
    eng.running = eng.wanted = c.engineRunning;
    if (c.connectFailure) eng.connectFailures.push_back(c.connectFailure);
    eng.reloadFailure = c.reloadFailure;
    eng.reloadFailureLeavesNoCore = c.reloadLeavesNoCore;
    eng.setProxyFailure = c.setProxyFailure;
    eng.clearProxyFailure = c.clearProxyFailure;

    // A null result shows that the scripted failures were handled inside the application and did
    // not escape to the caller.
    EXPECT_EQ(run(ctl.queueApplyNodes(c.nodes, c.subscribe)), nullptr);

    EXPECT_EQ(int(eng.connects.size()), c.connects);
    EXPECT_EQ(int(eng.reloads.size()), c.reloads);
    EXPECT_EQ(eng.count("stop"), c.stops);
    EXPECT_EQ(eng.count("set proxy"), c.proxySets);
    EXPECT_EQ(st.statusText, c.status);
    EXPECT_EQ(st.coreRunning, c.running);
    EXPECT_EQ(st.systemProxyOn, c.proxyOn);
    EXPECT_EQ(st.configRejected, c.rejected);
    EXPECT_EQ(toastTexts(ToastKind::warning), c.warnings);
    EXPECT_EQ(toastTexts(ToastKind::error), c.errors);
    for (const auto& connect : eng.connects) {
      EXPECT_FALSE(connect.tun) << "the enhanced mode is never restored at start";
      EXPECT_FALSE(connect.reuse);
    }
  }
}

// An exit or a crash with the enhanced mode on leaves its grant standing; the first start of the
// page leaves the mode off and takes the grant back, with one prompt whose reason is shown.
TEST_F(ApplyNodes, AStartWithTheEnhancedModeOffRemovesAGrantLeftStanding) {
  const struct {
    const char* name;
    bool rememberTun, standing;
    int removals;
  } cases[] = {
      {"crash with the mode on", true, true, 1},
      {"mode remembered off, grant still there", false, true, 1},
      {"nothing standing", true, false, 0},
  };
  const std::string why = "home.tun_grant_left_over";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshCase();
    FakeEngine eng;
    home::Page rigPage{client::Toasts(toastCenter)};
    HomeApply rig(rigPage, eng, prefs);
    if (c.rememberTun) async::blockOn(prefs.setBool("desktop_tun_on", true));
    eng.grantStanding = c.standing;
    EXPECT_EQ(run(rig.queueApplyNodes(twoNodes(), subscription())), nullptr);
    // The removal and its toast use the same key, so removals decides both expectations.
    EXPECT_EQ(eng.count("revoke: " + why), c.removals);
    // count() compares whole steps, so this matches a bare "revoke" and not the one with a reason.
    EXPECT_EQ(eng.count("revoke"), 0) << "no removal without its reason";
    EXPECT_EQ(toastTexts(ToastKind::info), c.removals ? std::vector<std::string>{why} : std::vector<std::string>{});
    ASSERT_EQ(eng.connects.size(), 1u);
    EXPECT_FALSE(eng.connects[0].tun);
  }
  // Later applications of the same page ask nothing more.
  freshCase();
  // The fake leaves grantStanding true after a removal. The second application therefore still
  // sees a grant, and the count of 1 shows that the page does not ask twice.
  engine.grantStanding = true;
  EXPECT_EQ(run(apply->queueApplyNodes(twoNodes(), subscription())), nullptr);
  EXPECT_EQ(run(apply->queueApplyNodes(NodeList{twoNodes()[0]}, subscription())), nullptr);
  EXPECT_EQ(engine.count("revoke: " + why), 1);
}

// Starts from a running core with both modes on, the state with the most to undo. The expected
// order matters: the desktop is turned away from the core before the core stops.
TEST_F(ApplyNodes, UnusablePlanResetsEverythingAndTheNextRenewalStartsAgain) {
  startedCore();
  state().systemProxyOn = true;
  engine.tun = true;
  state().ipLocation = IpLocation{"203.0.113.8", 22.3, 114.2, "HK", "Hong Kong"};
  run(apply->queueApplyNodes(twoNodes(), subscription(1, kPast)));

  // Capabilities go too, since the enhanced mode was on.
  EXPECT_EQ(engine.steps, (std::vector<std::string>{"clear proxy", "stop", "revoke"}));
  EXPECT_FALSE(engine.tun);
  EXPECT_FALSE(state().ipLocation);
  EXPECT_TRUE(state().nodeList.empty());
  EXPECT_FALSE(state().appliedFingerprint);
  EXPECT_FALSE(state().modesRestored);

  // Renewed: a full start again, with the remembered modes read again.
  async::blockOn(prefs.setBool("desktop_system_proxy_on", true));
  run(apply->queueApplyNodes(twoNodes(), subscription()));
  // One connect from startedCore() and one from the renewal.
  EXPECT_EQ(engine.connects.size(), 2u);
  EXPECT_TRUE(state().systemProxyOn);
  EXPECT_TRUE(state().coreRunning);
}

// Both applications are queued at second 0 and a start takes 2 s. The first fails at second 2 and
// the second connects at that moment, so the gap between the connects is exactly 2 s; with an
// overlap it would be 0.
TEST_F(ApplyNodes, ApplicationsRunOneAtATimeAndAFailureDoesNotBlockTheNext) {
  engine.connectTakes = 2s;
  engine.connectFailures.push_back(std::make_exception_ptr(std::runtime_error("first start failed")));
  state().subscribeData = subscription();
  bool firstDone = false, secondDone = false;
  std::exception_ptr firstFailure, secondFailure;
  async::Scope scope;
  NodeList changed = twoNodes();
  changed.push_back(node("新加坡 04"));
  scope.spawn(capture(apply->queueApplyNodes(twoNodes(), subscription()), &firstDone, &firstFailure));
  scope.spawn(capture(apply->queueApplyNodes(changed, subscription()), &secondDone, &secondFailure));
  advance(1s);
  EXPECT_EQ(engine.connects.size(), 1u) << "the second waits for the first";
  // Brings the time to second 6, past the end of the second start at second 4.
  advance(5s);
  ASSERT_TRUE(firstDone && secondDone);
  ASSERT_EQ(engine.connects.size(), 2u);
  EXPECT_EQ(engine.connects[1].at - engine.connects[0].at, 2s);
  EXPECT_TRUE(state().coreRunning);
  EXPECT_EQ(state().appliedFingerprint, NodeTags::nodesFingerprint(changed));
  EXPECT_EQ(coreStarts, 1) << "the selector is polled after the start that succeeded";
}

TEST_F(ApplyNodes, AStartPointsTheRuleSetUpdateAtTheMixedPortFiveSecondsLater) {
  startedCore();
  EXPECT_TRUE(engine.ruleSetPorts.empty());
  // Changed after the start, so an update that had kept the port from the start would report 12450
  // here.
  engine.port = 23456;  // the port of that moment counts
  advance(5s);
  EXPECT_EQ(engine.ruleSetPorts, std::vector<int>{23456});
}

}  // namespace
}  // namespace apply_nodes_test
}  // namespace client::home_test
