// The node card and the node selector against the stand-in core started with the demo panel's
// subscription: the card opens the selector, a picked node becomes the core's selection (read
// back through the control API), the speed test's delays are taken one by one, and group entries
// show the member they use.
#include <fstream>

#include <gtkmm/label.h>

#include "client/components/signal_bars.h"
#include "client/screens/dash/home/node_selector_sheet.h"
#include "client/services/pref_keys.h"
#include "home_e2e_fixture.h"

namespace {

using namespace std::chrono_literals;
using home_e2e::HomeEndToEnd;
using home_e2e::screenshotPath;
using home_e2e::tr;

const std::string kSelector(client::outbound_tag::selector);
const std::string kAuto(client::outbound_tag::autoSelect);

// The demo nodes' delay tests take as long as these delays; history known at start is slower
// still, so that a new measurement is told apart from what the page had.
const std::map<std::string, int> kDelays{{"🇭🇰 香港 01", 120},  {"🇯🇵 日本 01", 450},  {"🇺🇸 美国 01", 850},
                                         {"🇸🇬 新加坡 01", 1250}, {"🇹🇼 台湾 01", 1650}, {"🇰🇷 韩国 01", 2050},
                                         {"🇬🇧 英国 01", 2450}};
constexpr int kHistory = 3000;

class NodeSelectorEndToEnd : public HomeEndToEnd {
 protected:
  void SetUp() override {
    nlohmann::json control = {{"delays", nlohmann::json::object()}, {"history", nlohmann::json::object()}};
    for (const auto& [tag, delay] : kDelays) {
      control["delays"][tag] = delay;
      control["history"][tag] = {kHistory};
    }
    const std::string path = test_env::freshDir("standin") + "/control.json";
    std::ofstream(path) << control.dump();
    setenv("STANDIN_CONTROL", path.c_str(), 1);
    HomeEndToEnd::SetUp();
  }
  void TearDown() override {
    ui::Theme::instance().setDark(false);
    HomeEndToEnd::TearDown();
    unsetenv("STANDIN_CONTROL");
  }

  const client::HomePageState& state() { return home->controller().state(); }
  std::string text(const std::string& name) { return find<Gtk::Label>(name).get_text(); }

  // Signed in, the selector's members known and the page's own first delays in.
  void readyCard() {
    ASSERT_NO_FATAL_FAILURE(signInUntilCoreRuns());
    ASSERT_TRUE(async::pumpUntil([&] { return !state().selectorNodes.empty(); }, 30s));
    ASSERT_TRUE(async::pumpUntil([&] { return !state().latencyTesting && !state().latencies.empty(); }, 30s));
    ASSERT_TRUE(async::pumpUntil([&] { return !state().groupNows.empty(); }, 10s));
  }
  client::NodeSelectorSheet& openSelector() {
    real_input::click(find("home-node-card"));
    EXPECT_TRUE(async::pumpUntil([&] { return home->nodeSelector() && host->openSheets() == 1; }, 5s));
    real_input::waitSettled(ui_testing::find(*window, "sheet:node-selector"));
    return *home->nodeSelector();
  }
  std::string coreSelection() {
    auto info = async::blockOn(core().clashApi().fetchGroupInfo(kSelector));
    return info && (*info)["now"].is_string() ? (*info)["now"].get<std::string>() : "";
  }
};

TEST_F(NodeSelectorEndToEnd, TheCardOpensTheSelectorAndAPickedNodeBecomesTheCoresSelection) {
  ASSERT_NO_FATAL_FAILURE(readyCard());
  EXPECT_TRUE(async::pumpUntil([&] { return find("home-node-card").get_opacity() == 1.0; }));
  EXPECT_EQ(text("home-node-caption"), kAuto) << "the automatic group names itself above its member";
  const std::string autoMember = state().groupNows.at(kAuto);
  EXPECT_EQ(text("home-node-main"), autoMember);
  real_input::savePicture(*window, screenshotPath("home_node_card_light"));
  ui::Theme::instance().setDark(true);
  real_input::savePicture(*window, screenshotPath("home_node_card_dark"));
  ui::Theme::instance().setDark(false);

  client::NodeSelectorSheet& sheet = openSelector();
  EXPECT_EQ(text("node-sheet-count"), std::to_string(state().selectorNodes.size()));
  // Every entry has a row; a group row shows the member it uses, as the core says.
  for (const auto& tag : state().selectorNodes) EXPECT_TRUE(ui_testing::exists(*window, "node-row:" + tag)) << tag;
  auto hkNow = async::blockOn(core().clashApi().fetchGroupNow("香港优选"));
  ASSERT_TRUE(hkNow);
  EXPECT_TRUE(find("node-row-member:香港优选").get_visible());
  EXPECT_EQ(text("node-row-member:香港优选"), *hkNow);
  EXPECT_FALSE(find("node-row-member:🇯🇵 日本 01").get_visible()) << "nodes show no member";
  EXPECT_TRUE(find("node-row-check:" + kAuto).get_visible());
  EXPECT_TRUE(ui_testing::exists(*window, "node-row-rate:🇯🇵 日本 01")) << "the demo node's rate 1.5";
  EXPECT_FALSE(ui_testing::exists(*window, "node-row-rate:" + kAuto)) << "groups have no rate chip";
  (void)sheet;

  real_input::click(find("node-row:🇯🇵 日本 01"));
  ASSERT_TRUE(async::pumpUntil([&] { return home->nodeSelector() == nullptr; }, 5s)) << "the sheet closes first";
  ASSERT_TRUE(async::pumpUntil([&] { return coreSelection() == "🇯🇵 日本 01"; }, 10s));
  EXPECT_EQ(state().currentNode, "🇯🇵 日本 01");
  EXPECT_EQ(prefs.find(client::prefkeys::selectedNode), "🇯🇵 日本 01");
  EXPECT_TRUE(async::pumpUntil([&] { return text("home-node-main") == "🇯🇵 日本 01"; }));
  EXPECT_EQ(text("home-node-caption"), tr("home.node_line"));
}

TEST_F(NodeSelectorEndToEnd, TheSpeedTestsDelaysArriveOneByOne) {
  ASSERT_NO_FATAL_FAILURE(readyCard());
  client::NodeSelectorSheet& sheet = openSelector();
  const auto& model = sheet.model();
  EXPECT_EQ(model.latency("🇭🇰 香港 01"), kHistory) << "the sheet starts from the page's delays";

  // Each answer as it comes in, with how many of the measured delays the page held then. Watched
  // from before the tap: on a slow machine the quickest answer can come while the tap is handled.
  std::vector<std::string> order;
  std::vector<std::size_t> pageHeld;
  auto watch = sheet.model().resultArrived.subscribe([&](const std::string& tag, std::optional<std::int64_t>) {
    if (!kDelays.count(tag)) return;
    order.push_back(tag);
    std::size_t held = 0;
    for (const auto& [t, delay] : kDelays) held += state().latencies.at(t) == delay ? 1 : 0;
    pageHeld.push_back(held);
  });
  real_input::click(find("node-speed-test"));
  ASSERT_TRUE(async::pumpUntil([&] { return model.state().testing; }, 2s));
  EXPECT_TRUE(find<client::SignalBars>("node-row-bars:🇭🇰 香港 01").scanning());
  ASSERT_TRUE(async::pumpUntil([&] { return order.size() >= 3 || !model.state().testing; }, 20s));
  if (model.state().testing) real_input::savePicture(*window, screenshotPath("node_selector_testing"));
  ASSERT_TRUE(async::pumpUntil([&] { return !model.state().testing; }, 20s));
  // Which answer comes first is the machine's doing (the tests run a few at a time, on real
  // time): each node is answered once, and the page holds each answer as it comes.
  std::vector<std::string> expected;
  for (const auto& [tag, delay] : kDelays) expected.push_back(tag);
  std::vector<std::string> answered = order;
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, expected) << "each node once";
  std::vector<std::size_t> oneByOne;
  for (std::size_t n = 1; n <= kDelays.size(); ++n) oneByOne.push_back(n);
  EXPECT_EQ(pageHeld, oneByOne) << "the page takes each delay as it comes, keeping the earlier ones";
  // The page holds every delay the sheet measured.
  for (const auto& [tag, delay] : kDelays) EXPECT_EQ(state().latencies.at(tag), delay) << tag;
  EXPECT_FALSE(find<client::SignalBars>("node-row-bars:🇭🇰 香港 01").scanning());
  EXPECT_EQ(find<client::SignalBars>("node-row-bars:🇭🇰 香港 01").level(), 5);
  EXPECT_TRUE(find("node-row-member:" + kAuto).get_visible());
  real_input::savePicture(*window, screenshotPath("node_selector_open"));
}

}  // namespace
