// Selector polling after a start: the saved-node rule, the routing mode, members, group members
// and delays; the user's own node choice.
#include <gmock/gmock.h>

#include "client/services/input_limits.h"
#include "client/services/pref_keys.h"
#include "home_fixture.h"

namespace client::home_test {
namespace selector_test {

using namespace std::chrono_literals;

namespace {

// The selector part alone on a page of its own.
class Selector : public HomeBase {
 protected:
  void SetUp() override {
    HomeBase::SetUp();
    // kAuto is both the first member and the current one. The saved-node rows build on this: a
    // saved kAuto needs no switch, and "美国 09" is not on offer.
    engine.groupInfo = nlohmann::json{{"now", kAuto}, {"all", {kAuto, "香港优选", "香港 01", "日本 02"}}};
    selector = std::make_unique<HomeSelector>(page, engine, prefs);
    selector->setOnExitChanged([this] { ++exitChanges; });
  }
  void TearDown() override {
    // The selector was built over the page and engine of the base, so it has to go before the base
    // is torn down.
    selector.reset();
    HomeBase::TearDown();
  }
  void savedNode(const std::string& tag) { async::blockOn(prefs.set(client::prefkeys::selectedNode, tag)); }
  // A running core and one poll of its selector, as after a start.
  void poll(Ms time = 40s) {
    state().coreRunning = true;
    run(selector->fetchSelectorInfo(), time);
  }
  std::unique_ptr<HomeSelector> selector;
  int exitChanges = 0;
};

struct SavedNodeCase {
  const char* name;
  std::optional<std::string> saved;
  std::optional<std::int64_t> savedDelay;  // none: silent for 3 s
  // The switches asked of the engine, in order. A silent saved node gives two: one to the node
  // itself and one back to kAuto.
  std::vector<std::string> switches;
  std::string current;
  // Whether the preference outlives the poll. Silence forgets the node, but a node that is merely
  // not offered stays saved, so it can be chosen again when it returns.
  bool stillSaved;
};

TEST_F(Selector, SavedNodeRule) {
  const SavedNodeCase cases[] = {
      {"nothing saved", std::nullopt, std::nullopt, {}, kAuto, false},
      {"saved and answering", "日本 02", 120, {"日本 02"}, "日本 02", true},
      {"saved but silent: back to auto, forgotten", "日本 02", std::nullopt, {"日本 02", kAuto}, kAuto, false},
      {"saved but no longer offered", "美国 09", 80, {}, kAuto, true},
      {"saved is the current member: no switch, no probe", kAuto, 50, {}, kAuto, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshCase();
    // Each row has its own engine, page and selector, so the recorded switches and probes belong
    // to that row alone; only prefs is shared with the fixture.
    FakeEngine eng;
    eng.groupInfo = engine.groupInfo;
    if (c.saved) {
      async::blockOn(prefs.set(client::prefkeys::selectedNode, *c.saved));
      // Without an entry here the probe of the saved node gets no delay, which is how a row makes
      // the node silent.
      if (c.savedDelay) eng.measuredDelays[*c.saved] = *c.savedDelay;
    }
    home::Page ctlPage{client::Toasts(toastCenter)};
    HomeSelector ctl(ctlPage, eng, prefs);
    ctlPage.state().coreRunning = true;
    run(ctl.fetchSelectorInfo(), 40s);
    EXPECT_EQ(eng.switches, c.switches);
    EXPECT_EQ(ctlPage.state().currentNode, c.current);
    // Asks for the literal name while the value was stored through the constant, so a change of
    // the stored key shows up here.
    EXPECT_EQ(prefs.contains("selected_node"), c.stillSaved);
    // A probe without a switch would leave the switches empty too, so its absence is checked
    // separately.
    if (c.saved && *c.saved == kAuto) {
      EXPECT_TRUE(eng.measured.empty());
    }
    EXPECT_EQ(ctlPage.state().selectorNodes, (std::vector<std::string>{kAuto, "香港优选", "香港 01", "日本 02"}));
  }
}

TEST_F(Selector, MembersAppearAfterThreeSecondsThenGroupMembersAndCachedDelays) {
  // One known delay is enough to count as history: "香港 01" gets its 80, the others are stored as
  // none, and no active test follows.
  engine.cachedDelays = {{"香港 01", 80}};
  async::blockOn(prefs.set(client::prefkeys::clashMode, "global"));
  state().coreRunning = true;
  // Started without waiting for its end, so that the steps below can look at the state in the
  // middle of the poll.
  selector->poll();
  // The two steps pin the first read to 3 s: at 2.9 s there are no members yet, at 3.0 s there are
  // four.
  advance(2900ms);
  EXPECT_TRUE(state().selectorNodes.empty());
  advance(100ms);
  EXPECT_EQ(state().selectorNodes.size(), 4u);
  EXPECT_EQ(engine.modes, std::vector<std::string>{"global"}) << "the saved routing mode is applied again";
  // Only the two groups get an entry for their current member; the plain nodes "香港 01" and "日本 02"
  // have none.
  EXPECT_EQ(state().groupNows, (std::map<std::string, std::string>{{kAuto, "now of " + kAuto},
                                                                 {"香港优选", "now of 香港优选"}}));
  EXPECT_TRUE(state().latencyTesting);
  advance(3s);
  EXPECT_FALSE(state().latencyTesting);
  EXPECT_EQ(state().latencies.at("香港 01"), 80);
  // The lookup with at needs the entry to exist, so this tells a member read without a delay from
  // one that was never read.
  EXPECT_FALSE(state().latencies.at("日本 02"));
  EXPECT_TRUE(engine.measured.empty()) << "history was enough: no active test";
}

TEST_F(Selector, NoHistoryAfterTwoPassesMeansAnActiveTestOfEveryMember) {
  // With no cached delays both history passes come back empty. Two of the four members answer the
  // active test; the other two have no entry and so fail it.
  engine.measuredDelays = {{"香港 01", 300}, {"日本 02", 900}};
  poll();
  advance(20s);
  EXPECT_EQ(engine.measured.size(), 4u);
  EXPECT_EQ(state().latencies.at("香港 01"), 300);
  EXPECT_EQ(state().latencies.at("日本 02"), 900);
  EXPECT_FALSE(state().latencies.at(kAuto)) << "a failed test is stored as none";
  EXPECT_FALSE(state().latencyTesting);
}

// A subscription of hundreds of nodes does not make the core dial hundreds at once: the reads
// and the tests go a few at a time, and the delays still arrive one by one.
TEST_F(Selector, DelayReadsAndTestsAskTheCoreAFewAtATime) {
  const int members = 100;
  nlohmann::json all = nlohmann::json::array();
  for (int i = 0; i < members; ++i) {
    const std::string tag = "节点 " + std::to_string(i);
    all.push_back(tag);
    // Delays from 100 to 199 tie each result to its member: "节点 99" has to end with 199.
    engine.measuredDelays[tag] = 100 + i;
  }
  engine.groupInfo = nlohmann::json{{"now", all[0]}, {"all", all}};
  // The reads have to last a while, or they would not overlap and the peak count would never reach
  // the width.
  engine.cachedReadTakes = 50ms;
  const int width = int(page.limits().latencyConcurrency);
  // With a width of 100 or more, a run without any limit would give the same peak, and the test
  // would prove nothing.
  ASSERT_LT(width, members);
  poll(3s);  // the members are in; the history passes begin
  advance(6s);  // the first pass has read the history and found nothing
  // Equality checks both sides: more would break the limit, fewer would mean that the reads do not
  // use the width they have.
  EXPECT_EQ(engine.mostAsking, width) << "history reads";
  EXPECT_TRUE(state().latencies.empty());
  // Clears the peak left by the history reads; otherwise the last width check would pass even if
  // the active tests ran one at a time.
  engine.mostAsking = 0;
  advance(1s);  // the second pass found nothing either; the active tests have begun
  // Taken while the tests are still running: a count between 1 and 99 shows that results are
  // stored as they come and not in one batch at the end.
  const auto partly = state().latencies.size();
  EXPECT_GT(partly, 0u) << "the first delays are shown before the last test has begun";
  EXPECT_LT(partly, std::size_t(members));
  advance(30s);
  EXPECT_EQ(engine.mostAsking, width) << "active tests";
  EXPECT_EQ(engine.measured.size(), std::size_t(members));
  EXPECT_EQ(state().latencies.size(), std::size_t(members));
  EXPECT_EQ(state().latencies.at("节点 99"), 199);
  EXPECT_FALSE(state().latencyTesting);
}

// Every start logs what the selector offers; at thousands of nodes that is the first few.
TEST_F(Selector, TheAttemptLogLineNamesTheFirstMembersOfALongList) {
  nlohmann::json all = nlohmann::json::array();
  // A name takes at least 28 bytes in UTF-8, so all 5000 would need some 140000, far over the 2000
  // allowed for the line. The x right after the number marks where the number ends.
  for (int i = 0; i < 5000; ++i) all.push_back("节点 " + std::to_string(i) + std::string(20, 'x'));
  engine.groupInfo = nlohmann::json{{"now", all[0]}, {"all", all}};
  poll(4s);
  EXPECT_EQ(state().selectorNodes.size(), 5000u) << "the state keeps them all";
  auto lines = logged("[SelectorInfo] attempt 0: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(lines[0].size(), 2000u);
  EXPECT_THAT(lines[0], testing::HasSubstr("members=5000"));
  EXPECT_THAT(lines[0], testing::HasSubstr("节点 9"));
  // Counting starts at 0, so the ten names shown end with "节点 9" and 5000 - 10 = 4990 are left
  // over. The x keeps this check to number 10 itself and away from 100 or 1000.
  EXPECT_THAT(lines[0], testing::Not(testing::HasSubstr("节点 10x")));
  EXPECT_THAT(lines[0], testing::HasSubstr(" and 4990 more"));
}

TEST_F(Selector, ACoreThatNeverAnswersIsGivenUpAfterFifteenAttempts) {
  engine.groupInfo.reset();
  // The core still runs but gives no group, so the poll uses up its attempts instead of declaring
  // the core dead, and coreRunning stays true at the end.
  engine.running = true;
  poll(60s);
  EXPECT_EQ(engine.groupInfoCalls, 15);
  EXPECT_EQ(logged("[SelectorInfo] max retries reached (15), abort polling").size(), 1u);
  EXPECT_TRUE(state().selectorNodes.empty());
  EXPECT_TRUE(state().coreRunning);
}

TEST_F(Selector, ACoreThatDiesIsNoticedFromTheFourthAttempt) {
  engine.groupInfo.reset();
  engine.running = false;
  poll(60s);
  // Three calls and not four: the fourth attempt looks at whether the core runs before it asks for
  // the group, and ends there.
  EXPECT_EQ(engine.groupInfoCalls, 3);
  EXPECT_FALSE(state().coreRunning);
  EXPECT_EQ(state().statusText, "home.start_failed_retry");
}

TEST_F(Selector, ANewPollEndsTheOldOne) {
  // The first call gets no answer, so the old poll has a further attempt ahead of it when the new
  // one starts. Had it lived on, its attempt would bring the count above 2.
  engine.groupInfoNullFor = 1;
  state().coreRunning = true;
  selector->poll();
  advance(3s);
  EXPECT_EQ(engine.groupInfoCalls, 1);
  selector->poll();
  advance(10s);
  EXPECT_EQ(engine.groupInfoCalls, 2) << "only the new poll asks again";
}

TEST_F(Selector, ChoosingANodeSwitchesAndRemembersIt) {
  state().coreRunning = true;
  // No poll runs in this test, so the members it would have found are set by hand.
  state().selectorNodes = {kAuto, "香港优选", "香港 01"};
  run(selector->onNodeSelected("香港优选"));
  EXPECT_EQ(engine.switches, std::vector<std::string>{"香港优选"});
  EXPECT_EQ(state().currentNode, "香港优选");
  EXPECT_EQ(prefs.find(client::prefkeys::selectedNode), "香港优选");
  EXPECT_EQ(state().groupNows.at("香港优选"), "now of 香港优选") << "a group's member is read again";
  EXPECT_EQ(exitChanges, 1) << "the exit IP is looked up again";

  // The second choice is made without a core: the engine gets no further switch and the exit
  // counter stays at 1, but the preference still changes.
  state().coreRunning = false;
  run(selector->onNodeSelected("香港 01"));
  EXPECT_EQ(engine.switches.size(), 1u) << "with no core the choice is only shown and stored";
  EXPECT_EQ(exitChanges, 1);
  EXPECT_EQ(prefs.getString("selected_node"), "香港 01");
}

}  // namespace
}  // namespace selector_test
}  // namespace client::home_test
