// The node card's derived values and main line, and the node selector's own state and speed
// test: results arrive one by one into the sheet and the page, and nothing arrives once the
// sheet has closed.
#include <gmock/gmock.h>

#include "client/controllers/home/node_card_model.h"
#include "client/controllers/home/node_selector_model.h"
#include "client/services/input_limits.h"
#include "client/services/pref_keys.h"
#include "home_fixture.h"
#include "platform/l10n/l10n.h"

namespace client::home_test {
namespace node_card_test {

using namespace std::chrono_literals;

namespace {

// One row of the table below. The fields from name to groupNows fill a HomePageState and the ones
// after them are what the card must derive from it. Rows are written by position, so a field added
// or moved in the middle shifts the values of every row.
struct CardCase {
  const char* name;
  bool running;
  bool loading;
  std::string status;
  std::optional<std::int64_t> plan;  // none: no subscription data at all
  // Applied after plan in the loop, so it would win if a row set both; no row does.
  bool noPlan;                       // subscription data without a plan
  std::optional<std::string> current;
  std::vector<std::string> members;
  std::map<std::string, std::string> groupNows;
  // Expected.
  NodeCardModel::Icon icon;
  std::string caption;
  std::string main;
  bool ready;
  std::optional<std::int64_t> delay;
};

TEST(NodeCardModelTest, DerivedValuesAndMainLine) {
  // Two group entries followed by two nodes. Rows that pass an empty list instead stand for a core
  // whose members have not been read yet, which is what turns the icon into a spinner.
  const std::vector<std::string> members{kAuto, "香港优选", "香港 01", "日本 02"};
  const CardCase cases[] = {
      {"not running, first fetch", false, true, "", std::nullopt, false, std::nullopt, {}, {},
       NodeCardModel::Icon::idleGlobe, "<home.node_line>", "<home.starting>", false, std::nullopt},
      {"not running, nothing said", false, false, "", 1, false, std::nullopt, {}, {},
       NodeCardModel::Icon::idleGlobe, "<home.node_line>", "<home.preparing>", false, std::nullopt},
      {"not running, ready said", false, false, "<home.ready>", 1, false, std::nullopt, {}, {},
       NodeCardModel::Icon::idleGlobe, "<home.node_line>", "<home.preparing>", false, std::nullopt},
      {"not running, a status", false, false, "The engine failed", 1, false, std::nullopt, {}, {},
       NodeCardModel::Icon::idleGlobe, "<home.node_line>", "The engine failed", false, std::nullopt},
      {"running, members not known", true, false, "", 1, false, kAuto, {}, {{kAuto, "香港 01"}},
       NodeCardModel::Icon::spinner, "<home.node_line>", "<home.fetching_nodes>", false, std::nullopt},
      {"automatic group with its member", true, false, "", 1, false, kAuto, members, {{kAuto, "香港 01"}},
       NodeCardModel::Icon::flag, kAuto, "香港 01", true, 120},
      {"a node", true, false, "", 1, false, "日本 02", members, {{kAuto, "香港 01"}},
       NodeCardModel::Icon::flag, "<home.node_line>", "日本 02", true, std::nullopt},
      {"no current node", true, false, "", 1, false, std::nullopt, members, {},
       NodeCardModel::Icon::flag, "<home.node_line>", "<home.auto_select>", true, std::nullopt},
      {"no plan wins over a node", true, false, "", std::nullopt, true, "日本 02", members, {},
       NodeCardModel::Icon::flag, "<home.node_line>", "<home.no_subscription>", true, std::nullopt},
      {"no plan wins over starting", false, true, "", std::nullopt, true, std::nullopt, {}, {},
       NodeCardModel::Icon::idleGlobe, "<home.node_line>", "<home.no_subscription>", false, std::nullopt},
      {"a shown member wins over no plan", true, false, "", std::nullopt, true, kAuto, members,
       {{kAuto, "香港 01"}}, NodeCardModel::Icon::flag, kAuto, "香港 01", true, 120},
      {"a group whose member is itself shows no member", true, false, "", 1, false, "香港优选", members,
       {{"香港优选", "香港优选"}}, NodeCardModel::Icon::flag, "<home.node_line>", "香港优选", true, 40},
      // A name from the subscription with a bell, an escape and a right-to-left override shows
      // without them; the flag still names the tag the core knows.
      {"a node whose name carries control characters", true, false, "", 1, false, "\a\x1b[31m日本\u202e 02",
       {kAuto, "\a\x1b[31m日本\u202e 02"}, {}, NodeCardModel::Icon::flag, "<home.node_line>", "[31m日本 02", true,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HomePageState s;
    s.coreRunning = c.running;
    s.loading = c.loading;
    s.statusText = c.status;
    if (c.plan) s.subscribeData = subscription(*c.plan);
    if (c.noPlan) s.subscribeData = subscription(std::nullopt);
    s.currentNode = c.current;
    s.selectorNodes = c.members;
    s.groupNows = c.groupNows;
    // The same delays for every row, each value different, so that the expected number tells which
    // tag it was read from: the automatic group showing 香港 01 must give 120, the delay of its
    // member, and not its own 999. 日本 02 has an entry without a value, which must come out as no
    // delay.
    s.latencies = {{"香港 01", 120}, {"香港优选", 40}, {"日本 02", std::nullopt}, {kAuto, 999}};
    // On in every row, so that the testing flag checked below can differ only through ready.
    s.latencyTesting = true;
    // The translator passed here gives a key back in angle brackets, so the expected texts name
    // the key that was chosen and do not depend on a translation file.
    auto m = NodeCardModel::from(s, key);
    EXPECT_EQ(m.icon, c.icon);
    EXPECT_EQ(m.caption, c.caption);
    EXPECT_EQ(m.mainLine, c.main);
    EXPECT_EQ(m.ready, c.ready);
    EXPECT_EQ(m.delay, c.delay);
    EXPECT_EQ(m.muted, !c.running);
    EXPECT_EQ(m.testing, c.ready) << "the bars scan only while ready";
    // The tag is checked only where a flag is drawn. It must equal the current node unchanged,
    // control characters included, while mainLine has them removed; with no current node it is
    // empty.
    if (m.icon == NodeCardModel::Icon::flag) {
      EXPECT_EQ(m.flagTag, c.current.value_or(""));
    }
  }
}

// expectedNode needs neither a page nor a core, only the saved choice and the list. A region group
// counts as present when the list has a node of its region: 香港 01 keeps 香港优选, while nothing in the
// list backs 美国优选.
TEST(NodeCardModelTest, TheEntryTheCoreWillUseComesFromTheNodeList) {
  const NodeList nodes = twoNodes();  // 香港 01 and 日本 02
  struct {
    const char* name;
    std::optional<std::string> saved;
    std::optional<std::string> expected;
  } const cases[] = {
      {"nothing saved: the automatic group", std::nullopt, kAuto},
      {"a node of the list", "日本 02", "日本 02"},
      {"the automatic group", kAuto, kAuto},
      {"a region group with a node of its region", "香港优选", "香港优选"},
      {"a region group without one", "美国优选", std::nullopt},
      {"a node the list no longer has", "美国 09", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a missing choice falls back to the automatic group. A saved choice that the list cannot
    // back gives no value, so the caller can tell the two apart.
    EXPECT_EQ(HomeSelector::expectedNode(c.saved, nodes), c.expected);
  }
}

// A start with a saved session names its node as soon as the cached list is read, not after the
// core has started and answered its first selector read; a failed start shows its failure.
TEST_F(HomeTest, ASavedSessionShowsItsNodeWhileTheCoreStarts) {
  // The write is waited for, so that the start below already finds the choice stored.
  async::blockOn(prefs.set(client::prefkeys::selectedNode, "日本 02"));
  panel.snapshot = HomeSnapshot{subscribeJson(), twoNodes(),
                                HomePageState::SavedTime(std::chrono::milliseconds(1767254400000))};
  // Longer than the whole test runs in virtual time, so the node names seen below can come only
  // from the snapshot and not from a fresh answer.
  panel.subscribeTakes = 10s;
  // Leaves a span in which the start is under way but the core does not run yet; the first checks
  // fall inside it.
  engine.connectTakes = 2s;
  // The model recognises some status texts by their translated form, as the "ready said" row above
  // shows. The controller's texts are compared with l10n::tr here, so the card is given the same
  // function and not the bracketing one of the table.
  const Translate tr = [](const std::string& k) { return l10n::tr(k); };
  controller->start();
  settle();
  ASSERT_FALSE(state().coreRunning);
  ASSERT_EQ(state().statusText, l10n::tr("home.starting_engine"));
  // The status text is not empty here, yet the node takes the main line: a start in progress gives
  // way to a known node, while the failure text further down does not.
  auto card = NodeCardModel::from(state(), tr);
  EXPECT_EQ(card.mainLine, "日本 02");
  EXPECT_TRUE(card.showsNode);
  EXPECT_TRUE(card.muted) << "not running yet";

  // Ends exactly when the connection is made, before the first selector read, so the core runs
  // with an empty member list. The table's row for that state shows the fetching text; here the
  // saved choice fills the line instead.
  advance(2s);
  ASSERT_TRUE(state().coreRunning);
  ASSERT_TRUE(state().selectorNodes.empty()) << "the core has not been asked yet";
  card = NodeCardModel::from(state(), tr);
  EXPECT_EQ(card.icon, NodeCardModel::Icon::spinner);
  EXPECT_EQ(card.mainLine, "日本 02");
  EXPECT_FALSE(card.ready) << "taps wait for the core's own list";

  // The failure is written straight into the state, since only the card's choice of text is under
  // test. The saved node is still stored, but the card must no longer name it.
  state().coreRunning = false;
  state().statusText = l10n::tr("home.start_failed_retry");
  card = NodeCardModel::from(state(), tr);
  EXPECT_EQ(card.mainLine, l10n::tr("home.start_failed_retry"));
  EXPECT_FALSE(card.showsNode);
}

// The node selector's sheet over the selector part alone.
class NodeSelector : public HomeBase {
 protected:
  void SetUp() override {
    HomeBase::SetUp();
    NodeList nodes = twoNodes();
    // A number and a text as rates: the first must become the label 1x, the second must give no
    // label at all.
    nodes[0]["rate"] = 1;
    nodes[1]["rate"] = "fast";
    state().nodeList = nodes;
    state().coreRunning = true;
    state().currentNode = kAuto;
    state().selectorNodes = {kAuto, "香港优选", "香港 01", "日本 02"};
    // An old delay for one node only. It shows that a sheet opens with known values, and it is the
    // value that must survive when a result is refused.
    state().latencies = {{"香港 01", 900}};
    // 美国优选 is not among the selector's entries, so no speed test reads its member. Its line must
    // still be there after a run, which proves that new members are merged over the old map.
    state().groupNows = {{kAuto, "日本 02"}, {"美国优选", "美国 03"}};
  }
  void TearDown() override {
    // The selector was given the page, engine and preferences of the base fixture, so it goes
    // before the base takes them down.
    selector.reset();
    HomeBase::TearDown();
  }
  std::unique_ptr<HomeSelector> selector = std::make_unique<HomeSelector>(page, engine, prefs);
};

TEST_F(NodeSelector, OpensWithCopiesOfTheHomeStateAndRateLabelsOfNodesOnly) {
  NodeSelectorModel sheet(*selector);
  EXPECT_FALSE(sheet.state().testing);
  EXPECT_EQ(sheet.state().entries, state().selectorNodes);
  EXPECT_EQ(sheet.latency("香港 01"), 900);
  EXPECT_EQ(sheet.latency("日本 02"), std::nullopt);
  EXPECT_EQ(sheet.state().rateLabels, (std::map<std::string, std::string>{{"香港 01", "1x"}}))
      << "a rate of 1 shows 1x, one that is no number shows nothing";
  // A group has a line naming its present member, taken from groupNows; a plain node has none.
  EXPECT_EQ(sheet.memberLine(kAuto), "日本 02");
  EXPECT_EQ(sheet.memberLine("香港 01"), std::nullopt);
}

TEST_F(NodeSelector, SpeedTestResultsArriveOneByOneAndAreAllKept) {
  // Sets the timeline: two results at 300 ms, one at 700 ms. The automatic group is left out, so
  // its test has no answer and ends by timing out.
  engine.measuredDelays = {{"香港 01", 300}, {"日本 02", 700}, {"香港优选", 300}};
  NodeSelectorModel sheet(*selector);
  int changes = 0;
  sheet.setOnChanged([&] { ++changes; });
  std::vector<std::string> results;
  auto watch = sheet.resultArrived.subscribe(
      [&](const std::string& tag, const std::optional<std::int64_t>&) { results.push_back(tag); });
  sheet.tapSpeedTest();
  settle();
  EXPECT_TRUE(sheet.state().testing);
  EXPECT_EQ(engine.measured.size(), 4u) << "every entry at once, groups included";
  sheet.tapSpeedTest();
  settle();
  EXPECT_EQ(engine.measured.size(), 4u) << "one run at a time";

  advance(300ms);
  EXPECT_EQ(sheet.latency("香港 01"), 300);
  EXPECT_EQ(state().latencies.at("香港 01"), 300) << "the card follows at once";
  EXPECT_EQ(state().latencies.at("香港优选"), 300);
  // Absent, not merely empty: an entry without a value would mean a finished test that found no
  // delay.
  EXPECT_FALSE(state().latencies.count("日本 02"));
  advance(400ms);
  // Two results that came in apart are both in the page's delays.
  EXPECT_EQ(state().latencies.at("日本 02"), 700);
  EXPECT_EQ(state().latencies.at("香港 01"), 300);
  EXPECT_TRUE(sheet.state().testing) << "the automatic group is still being tested";
  // Members are read after the tests, so at 700 ms, with one test still open, the old member must
  // stand.
  EXPECT_TRUE(state().groupNows.count(kAuto) && state().groupNows.at(kAuto) == "日本 02");

  // Long enough for the unanswered test to time out and for the group members to be read after it.
  advance(5s);
  EXPECT_FALSE(sheet.state().testing);
  EXPECT_TRUE(state().latencies.count(kAuto));
  EXPECT_EQ(state().latencies.at(kAuto), std::nullopt) << "a test that timed out counts as no delay";
  // The group members read after the tests, over the ones known before.
  EXPECT_EQ(state().groupNows, (std::map<std::string, std::string>{
                                   {kAuto, "now of " + kAuto}, {"香港优选", "now of 香港优选"}, {"美国优选", "美国 03"}}));
  EXPECT_EQ(sheet.memberLine("香港优选"), "now of 香港优选");
  // Each result names its own entry, so that the sheet redraws that row alone; the whole sheet
  // changes only when the run starts and ends.
  EXPECT_THAT(results, testing::UnorderedElementsAre(kAuto, "香港优选", "香港 01", "日本 02"));
  EXPECT_EQ(changes, 2);
}

TEST_F(NodeSelector, ASpeedTestOfAHundredEntriesAsksTheCoreAFewAtATime) {
  std::vector<std::string> entries;
  for (int i = 0; i < 100; ++i) {
    entries.push_back("节点 " + std::to_string(i));
    engine.measuredDelays[entries.back()] = 100;
  }
  state().selectorNodes = entries;
  NodeSelectorModel sheet(*selector);
  sheet.tapSpeedTest();
  // Ample for any limit: even one at a time, 100 entries of 100 ms each need 10 s.
  advance(30s);
  // Equality checks both directions: the run never asks for more at once than the limit, and it
  // does use the limit in full.
  EXPECT_EQ(engine.mostAsking, int(page.limits().latencyConcurrency));
  EXPECT_EQ(engine.measured.size(), entries.size());
  EXPECT_FALSE(sheet.state().testing);
  EXPECT_EQ(sheet.latency("节点 99"), 100);
}

TEST_F(NodeSelector, ClosingDuringATestKeepsWhatCameBeforeAndDropsTheRest) {
  engine.measuredDelays = {{"香港 01", 300}, {"日本 02", 700}};
  auto sheet = std::make_unique<NodeSelectorModel>(*selector);
  sheet->tapSpeedTest();
  settle();
  // Falls between the results due at 300 ms and 700 ms, so one has been stored and the other is
  // still on its way at the close.
  advance(400ms);
  sheet->scope().stop();  // what the sheet's close does
  // Passes both the 700 ms result and the timeout of the automatic group, so anything that was not
  // stopped would have shown itself by now.
  advance(6s);
  EXPECT_EQ(state().latencies.at("香港 01"), 300);
  EXPECT_FALSE(state().latencies.count("日本 02"));
  EXPECT_EQ(state().groupNows.at(kAuto), "日本 02") << "no group read after closing";
  // The sheet is destroyed only after its scope has stopped, and time then moves once more to let
  // any leftover work run against the destroyed sheet.
  sheet.reset();
  advance(1s);
}

TEST_F(NodeSelector, APageThatHasClosedTakesNoResults) {
  engine.measuredDelays = {{"香港 01", 300}};
  NodeSelectorModel sheet(*selector);
  sheet.tapSpeedTest();
  settle();
  // Here the sheet's own scope stays open and only the page's stops. The 300 ms result must be
  // refused on the page's side, which leaves the 900 from SetUp.
  page.scope().stop();  // the page leaving
  advance(1s);
  EXPECT_EQ(state().latencies.at("香港 01"), 900);
}

}  // namespace
}  // namespace node_card_test
}  // namespace client::home_test
