// The subscription fetch racing the offline snapshot, and the fall into offline mode.
#include <sys/resource.h>

#include <csignal>

#include "client/config.h"
#include "client/services/pref_keys.h"
#include "home_fixture.h"
#include "platform/async/failure.h"
#include "platform/async/post.h"

namespace client::home_test {
namespace subscribe_test {

using namespace std::chrono_literals;

namespace {

// The subscription on a page of its own, with the node application and the reconnect it hands
// its work to.
class Subscribe : public HomeBase {
 protected:
  void SetUp() override {
    HomeBase::SetUp();
    // Builds the subscription together with the apply and recovery parts it works with, all on the
    // page, engine, panel and prefs of the base.
    parts = std::make_unique<SubscriptionParts>(page, engine, panel, prefs);
    subscription = &parts->subscription;
  }
  void TearDown() override {
    parts.reset();
    HomeBase::TearDown();
  }
  // Hides the base's function of the same name, so that the core is started through the apply part
  // of this fixture and the later fetches see it as their own.
  void startedCore() { HomeBase::startedCore(parts->apply); }
  std::unique_ptr<SubscriptionParts> parts;
  // Points into parts and owns nothing; it may be used only until TearDown resets parts.
  HomeSubscription* subscription = nullptr;
  void snapshotOf(NodeList nodes, nlohmann::json subscribe = subscribeJson()) {
    // The time of saving is fixed, so the tests can compare offlineCachedAt with it exactly.
    panel.snapshot = HomeSnapshot{std::move(subscribe), std::move(nodes),
                                  HomePageState::SavedTime(std::chrono::milliseconds(1767254400000))};
  }
};

TEST_F(Subscribe, SnapshotFirstStartsTheCoreAndAnUnchangedFetchOnlyConfirms) {
  snapshotOf(twoNodes());
  // Holds the online answer back for 4 s, so that the checks after settle see what the snapshot
  // alone has done.
  panel.subscribeTakes = 4s;
  panel.nodes = twoNodes();
  // The order must not count in the fingerprint: if it did, this list would look changed and the
  // running core would be reloaded for nothing.
  std::swap(panel.nodes[0], panel.nodes[1]);  // same nodes, other order
  subscription->fetch("home fetch subscribe");
  settle();
  EXPECT_TRUE(state().subscribeData) << "the cached subscription is shown at once";
  EXPECT_EQ(state().statusText, "home.starting_engine");
  EXPECT_FALSE(state().loading);
  ASSERT_EQ(engine.connects.size(), 1u) << "the core starts with the cached nodes";
  EXPECT_TRUE(state().preloadedAt);

  advance(4s);
  EXPECT_TRUE(state().fetchedOnline);
  EXPECT_EQ(engine.connects.size(), 1u);
  EXPECT_TRUE(engine.reloads.empty()) << "the fresh list has the same fingerprint";
  EXPECT_EQ(state().statusText, "home.ready");
  // This subscription address already has a query, so the suffix is simply added at its end.
  EXPECT_EQ(panel.nodeUrls, std::vector<std::string>{"https://sub.test/s?token=secret" + config().value("sub_suffix", "")});
  EXPECT_EQ(panel.saves, 1);
  auto tags = prefs.find(client::prefkeys::cachedNodeTags);
  ASSERT_TRUE(tags);
  EXPECT_EQ(*tags, NodeTags::nodeTags(panel.nodes));
  advance(2s);
  EXPECT_EQ(panel.updateChecks, std::vector<std::string>{"tok"});
}

// What waits for the event loop (a tap, here a posted step) is handled between the long steps
// over a fresh list, not only after the configuration has been built from it.
TEST_F(Subscribe, TheStepsOverAFreshListLeaveTheLoopTurnsBetweenThem) {
  panel.subscribeTakes = 1s;
  // Optionals, so that a posted step that never ran can be told from one that ran and saw nothing.
  std::optional<std::size_t> connectsSeen;
  std::optional<bool> tagsSeen;
  panel.onNodesFetched = [&] {
    // Queued at the moment the list arrives, so it runs at the next turn of the loop. If the list
    // were worked through in one go, the step would come too late and find the connect and the
    // tags already there.
    async::post([&] {
      connectsSeen = engine.connects.size();
      tagsSeen = prefs.contains(client::prefkeys::cachedNodeTags);
    });
  };
  subscription->fetch("home fetch subscribe");
  advance(2s);
  // The connect has to have happened by now; otherwise the 0 seen by the posted step would say
  // nothing about the order.
  ASSERT_EQ(engine.connects.size(), 1u);
  ASSERT_TRUE(connectsSeen);
  EXPECT_EQ(*connectsSeen, 0u) << "the configuration was built in the turn the list arrived";
  EXPECT_FALSE(*tagsSeen) << "the tags were stored in the turn the list arrived";
}

TEST_F(Subscribe, SnapshotFirstThenAChangedFetchReloadsTheRunningCore) {
  snapshotOf(twoNodes());
  panel.subscribeTakes = 4s;
  // One more node than the snapshot has, so the fingerprint differs. The core already runs with
  // the cached nodes, and the change has to reach it as a reload and not as a second connect.
  panel.nodes.push_back(node("新加坡 05"));
  subscription->fetch("home fetch subscribe");
  advance(5s);
  EXPECT_EQ(engine.connects.size(), 1u);
  ASSERT_EQ(engine.reloads.size(), 1u);
  EXPECT_EQ(engine.reloads[0], NodeTags::nodesFingerprint(panel.nodes));
}

TEST_F(Subscribe, TheSuffixJoinsTheSubscriptionUrlAsAQuery) {
  // The expected addresses below are written for this suffix; with another one in the
  // configuration every row would fail for the wrong reason.
  ASSERT_EQ(config().value("sub_suffix", ""), "&flag=general");
  // Without a query the leading "&" of the suffix becomes "?"; an address that already ends in "?"
  // or "&" gets no second separator; a fragment stays behind the query, since anything after "#"
  // is not sent to a server.
  const std::pair<std::string, std::string> cases[] = {
      {"https://sub.test/s/tok", "https://sub.test/s/tok?flag=general"},
      {"https://sub.test/s?token=tok", "https://sub.test/s?token=tok&flag=general"},
      {"https://sub.test/s?", "https://sub.test/s?flag=general"},
      {"https://sub.test/s?token=tok&", "https://sub.test/s?token=tok&flag=general"},
      {"https://sub.test/s/tok#frag", "https://sub.test/s/tok?flag=general#frag"},
  };
  for (const auto& [url, expected] : cases) {
    FakeEngine eng;
    FakePanel pan;
    pan.payload = subscribeJson(1, kFuture, 0, url);
    // A page for each row, because a page that has been online once treats its next fetch
    // differently.
    home::Page ctlPage{client::Toasts(toastCenter)};
    SubscriptionParts ctl(ctlPage, eng, pan, prefs);
    EXPECT_EQ(run(ctl.subscription.fetchSubscribe()), nullptr);
    EXPECT_EQ(pan.nodeUrls, std::vector<std::string>{expected}) << url;
  }
}

TEST_F(Subscribe, ALateSnapshotLosesToTheOnlineAnswer) {
  // A list unlike the online one, so that a snapshot applied at 3 s, well after the answer at 0.5
  // s, would show in the fingerprint.
  snapshotOf({node("old 01")});
  panel.snapshotTakes = 3s;
  panel.subscribeTakes = 500ms;
  subscription->fetch("home fetch subscribe");
  advance(10s);
  ASSERT_EQ(engine.connects.size(), 1u);
  EXPECT_EQ(engine.connects[0].fingerprint, NodeTags::nodesFingerprint(twoNodes()));
  EXPECT_FALSE(state().preloadedAt) << "the snapshot was never applied";
  EXPECT_FALSE(panel.offline);
}

TEST_F(Subscribe, UnreachablePanelWithAPreloadedSnapshotFallsIntoOfflineMode) {
  snapshotOf(twoNodes());
  // Leaves time for the snapshot to be applied and the core to start before the failure arrives;
  // it is this preloaded state that lets the page go offline instead of showing an error.
  panel.subscribeTakes = 2s;
  panel.subscribeFailure = std::make_exception_ptr(Unreachable());
  subscription->fetch("home fetch subscribe");
  advance(3s);
  EXPECT_TRUE(panel.offline);
  EXPECT_EQ(state().offlineCachedAt, panel.snapshot->savedAt);
  EXPECT_TRUE(parts->recovery.reconnectTimerActive());
  EXPECT_FALSE(state().loadError);
  EXPECT_TRUE(state().coreRunning) << "the core keeps running with the cached nodes";
  EXPECT_EQ(engine.count("stop"), 0);
  EXPECT_EQ(logged("[Home] server unreachable").size(), 1u);

  // Reconnects are tried every 60 s.
  panel.route = std::nullopt;
  // The failure came at 2 s and the clock now stands at 3 s, so 63 s and 123 s lie just past the
  // first and the second tick. Without a route the first attempt fails, and the timer goes on to
  // the next.
  advance(60s);
  EXPECT_EQ(panel.initApiCalls, 1);
  advance(60s);
  EXPECT_EQ(panel.initApiCalls, 2);
}

struct FailureCase {
  const char* name;
  std::exception_ptr failure;
  std::optional<HomeSnapshot> snapshot;
  // None means that no error is shown and the page stays in loading, as after an expired session.
  std::optional<std::string> loadError;
};

// A snapshot helps only if its plan can be used: one without a plan and one whose plan has expired
// are treated like none, so the page stays online and the core is not started.
TEST_F(Subscribe, FailureWithoutAUsableSnapshotShowsTheErrorAndStaysOnline) {
  auto saved = HomePageState::SavedTime(std::chrono::milliseconds(1767254400000));
  const FailureCase cases[] = {
      {"unreachable, no snapshot", std::make_exception_ptr(Unreachable()), std::nullopt, "network.unreachable"},
      {"unreachable, snapshot without plan", std::make_exception_ptr(Unreachable()),
       HomeSnapshot{subscribeJson(std::nullopt), twoNodes(), saved}, "network.unreachable"},
      {"unreachable, expired snapshot", std::make_exception_ptr(Unreachable()),
       HomeSnapshot{subscribeJson(1, kPast), twoNodes(), saved}, "network.unreachable"},
      {"other failure", std::make_exception_ptr(std::runtime_error("boom")), std::nullopt,
       "home.fetch_subscribe_failed"},
      {"session expired: the expiry handler takes over", std::make_exception_ptr(SessionExpired()), std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine eng;
    FakePanel pan;
    pan.subscribeFailure = c.failure;
    pan.snapshot = c.snapshot;
    home::Page ctlPage{client::Toasts(toastCenter)};
    SubscriptionParts ctl(ctlPage, eng, pan, prefs);
    EXPECT_EQ(run(ctl.subscription.fetchSubscribe()), nullptr);
    EXPECT_FALSE(pan.offline);
    EXPECT_EQ(ctlPage.state().loadError, c.loadError);
    // Tied to the error because loading and an error exclude each other here: four rows end with
    // an error, while the session expiry leaves the loading state as it was.
    EXPECT_EQ(ctlPage.state().loading, !c.loadError) << "loading ends with an error shown";
    EXPECT_TRUE(eng.connects.empty());
  }
}

TEST_F(Subscribe, ALaterFetchSupersedesAnEarlierOneWhoseAnswerComesLast) {
  startedCore();
  NodeList older = twoNodes();
  older.push_back(node("美国 03"));
  NodeList newer = twoNodes();
  newer.push_back(node("新加坡 04"));
  // The first fetch gets its nodes after 3 s; the second starts at 0.5 s and has its own at 1.5 s.
  // The older list therefore arrives last and has to be dropped. Both lists hold three nodes, so
  // only the fingerprint tells them apart.
  panel.nodeAnswers = {{older, 3s}, {newer, 1s}};
  subscription->tapRetry();
  advance(500ms);
  subscription->tapRetry();
  advance(5s);
  EXPECT_EQ(engine.reloads, std::vector<std::string>{NodeTags::nodesFingerprint(newer)});
  EXPECT_EQ(state().appliedFingerprint, NodeTags::nodesFingerprint(newer));
  EXPECT_EQ(prefs.find(client::prefkeys::cachedNodeTags).value_or(std::vector<std::string>{}),
            NodeTags::nodeTags(newer));
  // The icon has to stop although one of the two fetches was overtaken.
  EXPECT_FALSE(state().refreshSpinning);
}

TEST_F(Subscribe, NodeTagsThatCannotBeStoredAreAWarningNotAnUncaughtFailure) {
  std::vector<std::string> uncaught;
  auto previous = async::failureHandler();
  // Collects the names of failed tasks that nobody caught. The handler refers to a local vector,
  // so the previous one has to be back before the test ends.
  async::setFailureHandler([&](const std::string& what, std::exception_ptr) { uncaught.push_back(what); });
  // A full disk: no file of this process may grow.
  auto oldXfsz = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit capped = old;
  // Only the soft limit goes down. Lowering the hard one could not be undone by a process without
  // special rights, and the tests after this one could no longer write.
  capped.rlim_cur = 0;
  setrlimit(RLIMIT_FSIZE, &capped);
  run(subscription->fetchSubscribe());
  // Waits for the log line while the limit still holds, since the tags may be stored after the
  // fetch itself has returned.
  const bool warned =
      async::pumpUntil([&] { return !logged("[Home] store node tags failed: ").empty(); }, std::chrono::seconds(10));
  // The limit goes back before the signal: with the default action in place, a write over the
  // limit would end the whole process. The expectations come only after both, so a failed one can
  // still be written out.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldXfsz);
  settle();
  async::setFailureHandler(previous);
  EXPECT_TRUE(warned);
  // Looks for this one task by name, because other writes may fail under the limit as well.
  EXPECT_EQ(std::count(uncaught.begin(), uncaught.end(), std::string("home cached node tags")), 0);
}

TEST_F(Subscribe, ARefetchThatFailsKeepsTheShownSubscription) {
  run(subscription->fetchSubscribe());
  ASSERT_TRUE(state().subscribeData);
  panel.subscribeFailure = std::make_exception_ptr(Unreachable());
  run(subscription->fetchSubscribe());
  EXPECT_FALSE(state().loadError);
  EXPECT_FALSE(panel.offline) << "a page that was online once does not fall into offline mode";
  EXPECT_TRUE(state().subscribeData);
}

// A refetch over a shown subscription turns the icon, while the first fetch uses the loading state
// instead. The first part therefore has to succeed before the rows can run.
TEST_F(Subscribe, TheRefreshIconTurnsOnlyWhileARefetchRunsWhateverItsEnd) {
  panel.subscribeTakes = 1s;
  subscription->fetch("home fetch subscribe");
  advance(500ms);
  EXPECT_TRUE(state().loading);
  EXPECT_FALSE(state().refreshSpinning) << "the first fetch shows the spinner card, not the icon";
  advance(2s);
  ASSERT_TRUE(state().subscribeData);

  struct Case {
    const char* name;
    std::exception_ptr failure;
    bool noPayload;
  };
  const Case cases[] = {
      {"answered", nullptr, false},
      {"failed", std::make_exception_ptr(std::runtime_error("boom")), false},
      {"answered without data", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the failure and the payload are set in every row, so nothing is carried over from the
    // row before.
    panel.subscribeFailure = c.failure;
    panel.payload = c.noPayload ? std::nullopt : std::optional<nlohmann::json>(subscribeJson());
    subscription->tapRetry();
    // Half a second is inside the 1 s request; the next step ends at 1.5 s, after its answer.
    advance(500ms);
    EXPECT_TRUE(state().refreshSpinning);
    advance(1s);
    EXPECT_FALSE(state().refreshSpinning);
    EXPECT_TRUE(state().subscribeData) << "the shown subscription stays";
    EXPECT_FALSE(state().loadError);
  }
}

TEST_F(Subscribe, AlreadyPurchasedRefetchesOnceAndIsBusyUntilTheAnswer) {
  panel.payload = subscribeJson(std::nullopt);
  run(subscription->fetchSubscribe());
  ASSERT_TRUE(state().subscribeData);
  ASSERT_FALSE(state().subscribeData->planId);
  // The fetch above has already been counted, so the calls are compared with this number and not
  // with 0.
  const int before = panel.subscribeCalls;
  panel.payload = subscribeJson();
  panel.subscribeTakes = 2s;
  // Two taps with no turn of the loop between them, and a third 1 s into the 2 s request: together
  // they may cause one call.
  subscription->tapAlreadyPurchased();
  subscription->tapAlreadyPurchased();
  advance(1s);
  EXPECT_TRUE(state().purchaseRefreshing);
  subscription->tapAlreadyPurchased();
  advance(2s);
  EXPECT_FALSE(state().purchaseRefreshing);
  EXPECT_EQ(panel.subscribeCalls, before + 1) << "taps while busy start nothing";
  EXPECT_TRUE(state().subscribeData->planId) << "the plan bought elsewhere is shown";

  // The payload with the plan stays set, so only the failure differs; the busy state has to end
  // here too, or the button would stay blocked.
  panel.subscribeFailure = std::make_exception_ptr(std::runtime_error("boom"));
  subscription->tapAlreadyPurchased();
  advance(3s);
  EXPECT_FALSE(state().purchaseRefreshing) << "a failed refetch only ends the busy state";
}

TEST_F(Subscribe, NodeSourceFailureReappliesTheCurrentNodesWithoutAReload) {
  run(subscription->fetchSubscribe());
  ASSERT_EQ(engine.connects.size(), 1u);
  // The text holds an address with a token on purpose, so the log check below has something to
  // find if the message were written as it is.
  panel.nodesFailure = std::make_exception_ptr(std::runtime_error("download of https://sub.test/s?token=secret failed"));
  run(subscription->fetchSubscribe());
  // The subscription itself is answered and only its nodes are missing. The nodes in use stay, so
  // the core sees neither a second connect nor a reload, and the page still ends as ready.
  EXPECT_EQ(engine.connects.size(), 1u);
  EXPECT_TRUE(engine.reloads.empty());
  EXPECT_EQ(state().statusText, "home.ready");
  auto lines = logged("[Home] parse subscription nodes failed: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("secret"), std::string::npos) << "the subscription token never reaches the log";
}

// A fetch outlived by its session keeps nothing: a logout while the nodes were being fetched
// (the session count moved on), or the node fetch itself ending the session.
TEST_F(Subscribe, AFetchWhoseSessionEndedKeepsAndAppliesNothing) {
  const struct {
    const char* name;
    bool expiredOnNodes;
  } cases[] = {{"logout during the node fetch", false}, {"session expiry on the node fetch", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshCase();
    // A rig of its own for each row, but with the prefs of the fixture, where the last check looks
    // for tags that must not have been stored.
    HomeRig rig(prefs);
    auto& pan = rig.panel;
    // The expiry comes out of the node fetch itself; in the other row the nodes arrive normally,
    // but the session count has moved on since the fetch began.
    if (c.expiredOnNodes) pan.nodesFailure = std::make_exception_ptr(SessionExpired());
    else pan.onNodesFetched = [&] { ++pan.owner.session; };
    // The expiry is handled inside the fetch: it ends without an exception for the caller.
    EXPECT_EQ(run(rig.parts.subscription.fetchSubscribe()), nullptr);
    EXPECT_EQ(pan.saves, 0);
    EXPECT_TRUE(rig.engine.connects.empty());
    EXPECT_FALSE(prefs.contains(client::prefkeys::cachedNodeTags));
  }
}

TEST_F(Subscribe, PlanWithoutUseClearsTheOfflineCache) {
  // A use of 1000 exhausts the traffic: the plan is there and has not expired, but it cannot be
  // used, so nothing is saved for offline and what was saved is cleared.
  panel.payload = subscribeJson(1, kFuture, 1000);
  run(subscription->fetchSubscribe());
  EXPECT_EQ(panel.clears, 1);
  EXPECT_EQ(panel.saves, 0);
  EXPECT_EQ(state().statusText, "home.traffic_exhausted");
  panel.payload = subscribeJson(std::nullopt);
  run(subscription->fetchSubscribe());
  // The fetch without a plan clears once more, which makes two, and the changed status text shows
  // that the two reasons are told apart.
  EXPECT_EQ(panel.clears, 2);
  EXPECT_EQ(state().statusText, "home.no_subscription");
  EXPECT_TRUE(engine.connects.empty());
}

TEST_F(Subscribe, OfflineStartAppliesTheSnapshotAndTriesToReconnect) {
  panel.offline = true;
  snapshotOf(twoNodes(), subscribeJson(1, kPast));  // no plan test while offline
  run(subscription->fetchSubscribe());
  EXPECT_TRUE(state().subscribeData);
  EXPECT_EQ(state().offlineCachedAt, panel.snapshot->savedAt);
  EXPECT_TRUE(parts->recovery.reconnectTimerActive());
  // The first attempt comes with the fetch itself and does not wait for the 60 s of the timer.
  EXPECT_EQ(panel.initApiCalls, 1);
  EXPECT_EQ(panel.subscribeCalls, 0) << "no panel request while offline";

  panel.snapshot.reset();
  FakeEngine eng;
  FakePanel pan;
  pan.offline = true;
  home::Page ctlPage{client::Toasts(toastCenter)};
    SubscriptionParts ctl(ctlPage, eng, pan, prefs);
  run(ctl.subscription.fetchSubscribe());
  // Offline and without a snapshot there is nothing to show, so the page gets an error; the timer
  // runs all the same, so the page can still come back by itself.
  EXPECT_EQ(ctlPage.state().loadError, "offline.cache_unavailable");
  EXPECT_TRUE(ctl.recovery.reconnectTimerActive());
}

TEST_F(Subscribe, OnlyTheLatestLocationLookupIsShownAndOnlyWhileRoutedThroughTheCore) {
  startedCore();
  panel.location = IpLocation{"203.0.113.9", 35.6, 139.7, "JP", "Tokyo"};
  run(subscription->fetchIpLocation());
  EXPECT_FALSE(state().ipLocation) << "no mode on: traffic does not go through the core";
  // Not merely hidden: without a mode the lookup is not even sent.
  EXPECT_TRUE(panel.locationPorts.empty());
  state().systemProxyOn = true;
  run(subscription->fetchIpLocation());
  ASSERT_TRUE(state().ipLocation);
  EXPECT_EQ(state().ipLocation->city, "Tokyo");
  // A single entry for three calls so far or still to come would be too few to tell the modes
  // apart, so the port is checked here, right after the one call made with the proxy on.
  EXPECT_EQ(panel.locationPorts, std::vector<int>{12450});
  // Switching the mode off makes the next call remove the location shown, as it no longer
  // describes the way the traffic takes.
  state().systemProxyOn = false;
  run(subscription->fetchIpLocation());
  EXPECT_FALSE(state().ipLocation);
}

// The dashboard's refresh goes to the subscription only when the last fetch is old.
class SubscribeRefresh : public HomeTest {};

TEST_F(SubscribeRefresh, RefreshFetchesAgainOnlyAfterFiveMinutes) {
  controller->start();
  settle();
  EXPECT_EQ(panel.subscribeCalls, 1);
  // One second short of the limit, so this refresh starts nothing. It does not restart the count
  // either: one more second makes 300, and the next refresh fetches.
  advance(299s);
  controller->refresh();
  settle();
  EXPECT_EQ(panel.subscribeCalls, 1);
  advance(1s);
  controller->refresh();
  settle();
  EXPECT_EQ(panel.subscribeCalls, 2);
}

}  // namespace
}  // namespace subscribe_test
}  // namespace client::home_test
