/*
 * Runs the home page's parts against a scripted engine and panel, so that starts, failures and
 * waits can be played through without a real core or server. Tests set members of the fakes to
 * choose answers, exceptions and delays, and afterwards read the calls the fakes recorded.
 * HomeBase owns the page, the fakes, the preferences and the virtual clock; its run() steps that
 * clock until a coroutine ends, and capture() turns the coroutine's exception into a value. A part
 * built on the fixture refers to these objects, so it is created after HomeBase::SetUp and
 * destroyed before HomeBase::TearDown.
 */
#pragma once
// The home controller against a scriptable engine and panel, in virtual time.
#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/controllers/home/home_controller.h"
#include "client/services/log_buffer.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/app_toast.h"
#include "client/services/toast_center.h"
#include "platform/async/run.h"
#include "platform/async/scope.h"
#include "platform/async/time.h"
#include "platform/async/virtual_clock.h"
#include "platform/prefs/prefs.h"
#include "support/core/test_log.h"
#include "support/env/test_env.h"

namespace client::home_test {

inline const std::string kAuto = "自动选择（推荐）";

// A stand-in translation that shows which key a text came from.
inline std::string key(const std::string& k) { return "<" + k + ">"; }
using Ms = std::chrono::milliseconds;

// A type of its own, because the fake panel tells an unreachable server by the type of the
// exception and not by its text.
struct Unreachable : std::runtime_error {
  Unreachable() : std::runtime_error("connection refused") {}
};
// Recognised by type in isSessionExpiredError, in the same way.
struct SessionExpired : std::runtime_error {
  SessionExpired() : std::runtime_error("session expired") {}
};

// Name and port are the two things that vary; the other fields are constant. The raw link repeats
// both, so port 8443 and name X give a link that ends in ":8443#X".
inline NodeRecord node(const std::string& name, int port = 443) {
  NodeRecord n;
  n["protocol"] = "vless";
  n["name"] = name;
  n["address"] = "198.51.100.7";
  n["port"] = port;
  n["uuid"] = "u";
  n["rawConfig"] = "vless://u@198.51.100.7:" + std::to_string(port) + "#" + name;
  return n;
}

inline NodeList twoNodes() { return {node("香港 01", 443), node("日本 02", 8443)}; }

// 2100-01-01 and 1970 + 1000 s: far from whatever day the tests run.
inline constexpr std::int64_t kFuture = 4102444800;
// Positive on purpose: a plan with this end has expired, while -1 stands for a plan without an
// end.
inline constexpr std::int64_t kPast = 1000;

// The panel's answer as JSON. The quota is 1000 and "d" is 0, so used = 1000 reaches the limit
// exactly and 999 stays below it.
inline nlohmann::json subscribeJson(std::optional<std::int64_t> planId = 1, std::int64_t expiredAt = kFuture,
                                    std::int64_t used = 0, std::string url = "https://sub.test/s?token=secret") {
  // Without a plan the key is still present and holds a JSON null, as a default-built json value
  // is null.
  nlohmann::json j = {{"plan_id", planId ? nlohmann::json(*planId) : nlohmann::json()},
                      {"token", "tok"},
                      {"expired_at", expiredAt},
                      {"u", used},
                      {"d", 0},
                      {"transfer_enable", 1000},
                      {"email", "a@b.test"},
                      {"uuid", "uuid-1"},
                      {"subscribe_url", url}};
  return j;
}

// Goes through fromJson, so tests work with what the real parsing makes of the answer.
inline SubscribeData subscription(std::optional<std::int64_t> planId = 1, std::int64_t expiredAt = kFuture,
                                  std::int64_t used = 0) {
  return SubscribeData::fromJson(subscribeJson(planId, expiredAt, used));
}

// An engine without a process: it keeps the state a core would have and records what it is asked
// to do. Calls are noted before their delay or failure, so the records count attempts and not
// successes.
class FakeEngine : public HomeEngine {
 public:
  // The engine's own view of the core.
  bool running = false;
  // A core is meant to be running. A successful start sets it and stop() clears it, so wanted
  // without running describes a core that died by itself.
  bool wanted = false;
  bool tun = false;
  // Changed by tests alone; neither granting nor revoking touches it.
  bool grantStanding = false;
  int port = 12450;
  // After a successful start the process dies at once (the watchdog's case).
  bool dieAfterStart = false;
  // The held core's control API answers (false: stopped or hung), after this long.
  bool answers = true;
  Ms answerTakes{0};
  int answerChecks = 0;
  // Failures of the next calls, taken in order; a null entry succeeds.
  std::deque<std::exception_ptr> connectFailures;
  // Not used up by a call: while one of these is set, each call to its method fails.
  std::exception_ptr reloadFailure, tunPermissionFailure, setProxyFailure, clearProxyFailure;
  bool reloadFailureLeavesNoCore = false;  // the fallback start failed too
  Ms connectTakes{0}, tunPermissionTakes{0};

  // A start as it was requested. The time comes from the virtual clock, so the gap between two
  // starts can be compared exactly.
  struct Connect {
    std::string fingerprint;
    bool tun;
    bool reuse;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Connect> connects;
  std::vector<std::string> reloads;
  std::vector<std::string> steps;  // "stop", "set proxy", "clear proxy", "grant", "revoke" in order
  int coreMissingCalls = 0;
  std::vector<int> ruleSetPorts;

  // Control API.
  std::optional<nlohmann::json> groupInfo;
  // Counted from the engine's first call: with 2, calls one and two get none and call three gets
  // groupInfo.
  int groupInfoNullFor = 0;  // attempts answered with none first
  int groupInfoCalls = 0;
  std::map<std::string, std::int64_t> cachedDelays;
  std::map<std::string, std::int64_t> measuredDelays;
  std::vector<std::string> switches;
  std::vector<std::string> modes;
  std::vector<std::string> measured;

  Observable<std::optional<MixedPortFallback>> fallback;
  // Kept for a test to call; the fake does not call it by itself.
  std::function<void()> restarted;

  // Matches whole steps, so "revoke" does not include "revoke: some reason".
  int count(const std::string& step) const { return int(std::count(steps.begin(), steps.end(), step)); }

  bool isRunning() override { return running; }
  bool coreMissing() override {
    ++coreMissingCalls;
    return wanted && !running;
  }
  // Answers false without counting a check when no core is held, since a dead process is for
  // coreMissing() to report. The answer is read after the wait, so a test may change it meanwhile.
  async::Task<bool> coreUnresponsive() override {
    if (!wanted || !running) co_return false;
    ++answerChecks;
    if (answerTakes.count()) co_await async::sleep(answerTakes);
    co_return !answers;
  }
  // Records the start, lets its time pass and then takes the next queued outcome. With failures A
  // and B queued, the first start throws A, the second B and the third succeeds.
  async::Task<void> connectWithNodes(NodeList nodes, bool enableTun, bool reuseCurrentPorts) override {
    connects.push_back({NodeTags::nodesFingerprint(nodes), enableTun, reuseCurrentPorts, async::clock().steady_now()});
    if (connectTakes.count()) co_await async::sleep(connectTakes);
    std::exception_ptr failure;
    if (!connectFailures.empty()) {
      failure = connectFailures.front();
      connectFailures.pop_front();
    }
    if (failure) {
      // A failed start leaves no process, even if one was running before. wanted keeps its value.
      running = false;
      std::rethrow_exception(failure);
    }
    wanted = true;
    // With dieAfterStart the start succeeds but leaves wanted true and running false, so
    // coreMissing() reports it at the next question.
    running = !dieAfterStart;
    // A new process answers again even if the one before it hung.
    answers = true;
  }
  async::Task<void> reloadRunningCore(NodeList nodes, bool) override {
    reloads.push_back(NodeTags::nodesFingerprint(nodes));
    // Has to come before the throw. Without the flag a failed reload leaves the old core running.
    if (reloadFailure && reloadFailureLeavesNoCore) running = false;
    if (reloadFailure) std::rethrow_exception(reloadFailure);
    co_return;
  }
  async::Task<void> stop() override {
    steps.push_back("stop");
    running = false;
    // Cleared as well, so that a deliberate stop does not look like a crash to coreMissing().
    wanted = false;
    co_return;
  }
  // The step is noted before the throw, so a failed attempt still appears in steps; the same goes
  // for clearing the proxy and for the grant.
  async::Task<void> setSystemProxy() override {
    steps.push_back("set proxy");
    if (setProxyFailure) std::rethrow_exception(setProxyFailure);
    co_return;
  }
  async::Task<void> clearSystemProxy() override {
    steps.push_back("clear proxy");
    if (clearProxyFailure) std::rethrow_exception(clearProxyFailure);
    co_return;
  }
  async::Task<void> setTunPermission() override {
    steps.push_back("grant");
    if (tunPermissionTakes.count()) co_await async::sleep(tunPermissionTakes);
    if (tunPermissionFailure) std::rethrow_exception(tunPermissionFailure);
  }
  async::Task<void> clearTunPermission(std::string why) override {
    // The reason becomes part of the step, which lets a test tell a removal that explains itself
    // from a plain one.
    steps.push_back(why.empty() ? "revoke" : "revoke: " + why);
    co_return;
  }
  bool tunGrantStanding() override { return grantStanding; }
  bool tunEnabled() const override { return tun; }
  // The one place in the fake that changes tun. A connect with enableTun does not, so tests see
  // whether the caller keeps the setting in step.
  void setTunEnabled(bool on) override { tun = on; }
  int mixedPort() const override { return port; }
  async::Task<void> updateRuleSets(int proxyPort) override {
    ruleSetPorts.push_back(proxyPort);
    co_return;
  }
  Observable<std::optional<MixedPortFallback>>& mixedPortFallback() override { return fallback; }
  void setOnCoreRestarted(std::function<void()> callback) override { restarted = std::move(callback); }

  async::Task<std::optional<nlohmann::json>> fetchGroupInfo(std::string) override {
    ++groupInfoCalls;
    if (groupInfoCalls <= groupInfoNullFor) co_return std::nullopt;
    co_return groupInfo;
  }
  async::Task<std::optional<std::string>> fetchGroupNow(std::string tag) override {
    co_return "now of " + tag;
  }
  // Delay reads and tests asking the core at this moment, and the most at any one time.
  int asking = 0;
  int mostAsking = 0;
  Ms cachedReadTakes{0};
  struct Asking {
    // Counts one question for as long as the object lives. Inside a coroutine that includes its
    // waits, and the destructor also runs when an exception ends it. Three overlapping reads raise
    // mostAsking to 3, and it stays there after they finish.
    explicit Asking(FakeEngine& e) : engine(e) { engine.mostAsking = std::max(engine.mostAsking, ++engine.asking); }
    ~Asking() { --engine.asking; }
    FakeEngine& engine;
  };
  // An unknown tag gives none, after the same wait as a known one.
  async::Task<std::optional<std::int64_t>> fetchNodeCachedLatency(std::string tag) override {
    Asking counted(*this);
    if (cachedReadTakes > Ms(0)) co_await async::sleep(cachedReadTakes);
    auto it = cachedDelays.find(tag);
    if (it == cachedDelays.end()) co_return std::nullopt;
    co_return it->second;
  }
  // A tag with a scripted delay takes that long: 80 waits 80 ms and returns 80. A tag without one
  // waits for the whole limit and returns none, as a timeout would.
  async::Task<std::optional<std::int64_t>> measureNodeLatency(std::string tag, Ms limit) override {
    Asking counted(*this);
    measured.push_back(tag);
    auto it = measuredDelays.find(tag);
    if (it == measuredDelays.end()) {
      co_await async::sleep(limit);
      co_return std::nullopt;
    }
    co_await async::sleep(Ms(it->second));
    co_return it->second;
  }
  async::Task<void> switchNode(std::string tag) override {
    switches.push_back(tag);
    co_return;
  }
  async::Task<void> setClashMode(std::string mode) override {
    modes.push_back(mode);
    co_return;
  }
};

// A panel that by default is online, logged in and hands out a valid plan with the usual two
// nodes, so a test changes just what it is about.
class FakePanel : public HomePanel {
 public:
  // Set to nullopt for an answer without data, which is a different case from subscribeFailure.
  std::optional<nlohmann::json> payload = subscribeJson();
  std::exception_ptr subscribeFailure;
  Ms subscribeTakes{0};
  NodeList nodes = twoNodes();
  std::exception_ptr nodesFailure;
  std::vector<std::string> nodeUrls;

  bool offline = false;
  std::optional<std::string> route;  // what initApi finds
  Ms initApiTakes{0};
  LoginStatus login = LoginStatus::loggedIn;
  int initApiCalls = 0, expiries = 0, subscribeCalls = 0;

  std::optional<HomeSnapshot> snapshot;
  Ms snapshotTakes{0};
  int saves = 0, clears = 0;
  SnapshotOwner owner{0, "account"};
  std::vector<std::uint64_t> savedFor;  // the session each save was for
  std::optional<IpLocation> location;
  std::vector<int> locationPorts;
  std::vector<std::string> updateChecks;

  // The failure and the payload are looked at after the delay, so a test can change them while the
  // request is under way.
  async::Task<std::optional<nlohmann::json>> getSubscribe() override {
    ++subscribeCalls;
    if (subscribeTakes.count()) co_await async::sleep(subscribeTakes);
    if (subscribeFailure) std::rethrow_exception(subscribeFailure);
    co_return payload ? std::optional<nlohmann::json>((*payload)) : std::nullopt;
  }
  // "user/notice/fetch": the answer's data member.
  std::optional<nlohmann::json> noticesPayload = nlohmann::json::array();
  std::exception_ptr noticesFailure;
  Ms noticesTake{0};
  int noticeCalls = 0;
  async::Task<std::optional<nlohmann::json>> fetchNotices() override {
    ++noticeCalls;
    if (noticesTake.count()) co_await async::sleep(noticesTake);
    if (noticesFailure) std::rethrow_exception(noticesFailure);
    co_return noticesPayload;
  }
  std::function<void()> onNodesFetched;  // runs as the list is handed over
  // Answers of the next fetches, taken in order: the list and how long it takes.
  std::deque<std::pair<NodeList, Ms>> nodeAnswers;
  // A set nodesFailure comes first and uses up no scripted answer. Otherwise the next entry of
  // nodeAnswers replaces nodes.
  async::Task<NodeList> fetchNodes(std::string url, std::string) override {
    nodeUrls.push_back(url);
    if (nodesFailure) std::rethrow_exception(nodesFailure);
    NodeList answer = nodes;
    if (!nodeAnswers.empty()) {
      // The pair is copied, which allows the pop before the wait. A second fetch that overlaps
      // then gets the next entry: with A after 2 s and B after 0 s, B arrives first.
      auto [list, takes] = nodeAnswers.front();
      nodeAnswers.pop_front();
      co_await async::sleep(takes);
      answer = list;
    }
    if (onNodesFetched) onNodesFetched();
    co_return answer;
  }
  bool offlineMode() const override { return offline; }
  void enterOfflineMode() override { offline = true; }
  async::Task<std::optional<std::string>> initApi() override {
    ++initApiCalls;
    if (initApiTakes.count()) co_await async::sleep(initApiTakes);
    // Finding a route ends offline mode; without one the mode stays as it was.
    if (route) offline = false;
    co_return route;
  }
  async::Task<LoginStatus> checkLoginStatus() override { co_return login; }
  void notifySessionExpired() override { ++expiries; }
  // Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be null.
  bool isSessionExpiredError(std::exception_ptr e) override {
    try {
      std::rethrow_exception(e);
    } catch (const SessionExpired&) {
      return true;
    } catch (...) {
      return false;
    }
  }
  bool isServerUnreachable(std::exception_ptr e) override {
    try {
      std::rethrow_exception(e);
    } catch (const Unreachable&) {
      return true;
    } catch (...) {
      return false;
    }
  }
  // An unreachable server has its own key; other exceptions get the caller's fallback.
  std::string errorMessage(std::exception_ptr e, const std::string& fallback) override {
    return isServerUnreachable(e) ? "network.unreachable" : fallback;
  }
  async::Task<std::optional<HomeSnapshot>> loadSnapshot() override {
    if (snapshotTakes.count()) co_await async::sleep(snapshotTakes);
    co_return snapshot;
  }
  SnapshotOwner snapshotOwner() override { return owner; }
  // Keeps neither the list nor the answer. The session comes from the owner handed in, not from
  // the panel's present owner, so a save begun under an earlier session can be told apart.
  async::Task<void> saveSnapshot(NodeList, nlohmann::json, SnapshotOwner from) override {
    ++saves;
    savedFor.push_back(from.session);
    co_return;
  }
  async::Task<void> clearSnapshot() override {
    ++clears;
    co_return;
  }
  // A fixed text, so the tests do not depend on the time zone of the machine.
  std::string formatSavedTime(HomePageState::SavedTime) override { return "2026-01-01 08:00"; }
  async::Task<std::optional<IpLocation>> fetchIpLocation(int port) override {
    locationPorts.push_back(port);
    co_return location;
  }
  async::Task<void> checkForUpdate(std::string token) override {
    updateChecks.push_back(token);
    co_return;
  }
};

// Awaits the task and keeps its exception instead of passing it on. done is set in both cases,
// after failure. Both pointers must stay valid until the coroutine ends.
inline async::Task<void> capture(async::Task<void> task, bool* done, std::exception_ptr* failure) {
  try {
    co_await std::move(task);
  } catch (...) {
    *failure = std::current_exception();
  }
  *done = true;
}

// The subscription with the two parts it hands its work to: the node application, and the
// reconnect when offline.
struct SubscriptionParts {
  SubscriptionParts(home::Page& page, HomeEngine& engine, HomePanel& panel, prefs::Store& prefs)
      : apply(page, engine, prefs),
        recovery(page, engine, panel, apply),
        subscription(page, engine, panel, apply, recovery, prefs) {}
  // The order of these members matters: recovery is built on apply, and subscription on both. They
  // are built in this order and destroyed in reverse.
  HomeApply apply;
  HomeRecovery recovery;
  HomeSubscription subscription;
};

// The subscription's parts of their own with fresh fakes, for one row of a table.
struct HomeRig {
  // parts refers to the page, the engine and the panel, so it is declared after them and destroyed
  // before them. The rig has its own toast centre, whose toasts do not reach the fixture's
  // toastTexts().
  explicit HomeRig(prefs::Store& prefs) : parts(page, engine, panel, prefs) {}
  client::ToastCenter toastCenter;
  home::Page page{client::Toasts(toastCenter)};
  FakeEngine engine;
  FakePanel panel;
  SubscriptionParts parts;
};

// Virtual time, empty preferences, the log and the toasts, for a part of the page or the whole.
class HomeBase : public testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    freshCase();
    // Takes a toast in its entering phase alone, so that its later phases do not count it again.
    toastSub = toastCenter.changed.subscribe([this](const ToastCenter::Toast& t) {
      if (t.phase == ToastCenter::Phase::entering) toasts.push_back({t.kind, t.message});
    });
    page.setOnChanged([this] { ++updates; });
  }
  void TearDown() override {
    // Dropped first, since the callback writes into this fixture.
    toastSub.reset();
    async::setClock(nullptr);
  }

  // The page's state, as each case sets up the one it starts from.
  HomePageState& state() { return page.state(); }

  // Empty preferences, log and toasts, for the fixture or for one row of a table.
  void freshCase() {
    async::blockOn(prefs.clear());
    test_log::buffer().clear();
    toasts.clear();
  }

  void advance(Ms d) {
    // Moving the clock makes waits due; draining the main context then lets the coroutines behind
    // them go on.
    clock->advance(d);
    async::drainMainContext();
  }
  // Lets work that is already due run without virtual time passing.
  void settle() { advance(Ms(0)); }

  // Runs one operation of the controller to its end, letting virtual time pass as it needs.
  std::exception_ptr run(async::Task<void> task, Ms limit = std::chrono::seconds(600)) {
    using namespace std::chrono_literals;
    // These two are declared before the scope, so they still exist when the scope that holds the
    // capturing coroutine is destroyed.
    bool done = false;
    std::exception_ptr failure;
    async::Scope scope;
    scope.spawn(capture(std::move(task), &done, &failure));
    // An operation that does not wait ends here, with no virtual time spent. One that takes 2 s
    // goes on to need about twenty steps of 100 ms below.
    settle();
    for (Ms waited{0}; !done && waited < limit; waited += 100ms) {
      advance(100ms);
      // Preference writes finish in real time.
      if (!done) async::pumpUntil([&] { return done; }, 1ms);
    }
    // Not a fatal assertion, because those return without a value and this method has to return
    // one.
    EXPECT_TRUE(done) << "the operation did not end";
    return failure;
  }

  // Finds the text anywhere in a message and cuts off what stands before it, so callers compare
  // from the prefix onwards.
  std::vector<std::string> logged(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : test_log::buffer().entries()) {
      auto at = e.message.find(prefix);
      if (at != std::string::npos) out.push_back(e.message.substr(at));
    }
    return out;
  }
  std::vector<std::string> toastTexts(ToastKind kind) const {
    std::vector<std::string> out;
    for (const auto& [k, m] : toasts) {
      if (k == kind) out.push_back(m);
    }
    return out;
  }

  // The core started by `apply` with the usual two nodes, and left to settle.
  void startedCore(HomeApply& apply) {
    state().subscribeData = subscription();
    EXPECT_EQ(run(apply.queueApplyNodes(twoNodes(), subscription())), nullptr);
    // A fatal assertion leaves this helper alone; the test that called it goes on.
    ASSERT_TRUE(state().coreRunning);
  }

  std::shared_ptr<async::VirtualClock> clock;
  prefs::Store prefs{test_env::freshPrefsFile()};
  // Declared before page, which is built on it.
  client::ToastCenter toastCenter;
  home::Page page{client::Toasts(toastCenter)};
  FakeEngine engine;
  FakePanel panel;
  std::vector<std::pair<ToastKind, std::string>> toasts;
  Subscription toastSub;
  int updates = 0;
};

// The whole controller on the fixture's page.
class HomeTest : public HomeBase {
 protected:
  void SetUp() override {
    HomeBase::SetUp();
    controller = std::make_unique<HomeController>(page, engine, panel, prefs);
  }
  void TearDown() override {
    // The controller refers to the page, the fakes and the preferences, and goes before the base
    // takes the clock away.
    controller.reset();
    HomeBase::TearDown();
  }

  // Uses the controller's own node application, so the controller sees the start as one of its
  // own.
  void startedCore() { HomeBase::startedCore(controller->apply()); }

  std::unique_ptr<HomeController> controller;
};

}  // namespace client::home_test
