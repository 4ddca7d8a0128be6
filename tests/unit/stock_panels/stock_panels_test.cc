// The client against the demo panel answering like the stock panel releases: the home controller
// with the real panel client and node sources, a scripted engine, and the offline snapshot given.
#include <gtest/gtest.h>

#include "../auth/demo_panel_client.h"
#include "../home/home_fixture.h"
#include "client/controllers/home/home_panel.h"
#include "client/controllers/login_view_model.h"
#include "client/models/plan_data.h"
#include "client/services/session_state.h"
#include "client/services/session_step.h"
#include "platform/async/run.h"

namespace client::home_test {
namespace stock_panels_test {

using namespace std::chrono_literals;

namespace {

using auth_test::DemoPanelClient;

// The real panel services, with the offline snapshot, the exit-IP lookup and the update check
// kept on this side: the lookup would leave the machine.
// Never asked: the lookup and the check are answered below. A base, so that they are made first.
struct UnusedServices {
  IpLocationService ipLocation{{"http://first.invalid", "http://second.invalid"}};
  UpdateChecker updates;
};

class StockPanelServices : private UnusedServices, public PanelHomeServices {
 public:
  explicit StockPanelServices(PanelClient& panel) : PanelHomeServices(panel, ipLocation, updates) {}
  std::optional<HomeSnapshot> snapshot;
  async::Task<std::optional<HomeSnapshot>> loadSnapshot() override { co_return snapshot; }
  SnapshotOwner snapshotOwner() override { return {}; }
  async::Task<void> saveSnapshot(NodeList, nlohmann::json, SnapshotOwner) override { co_return; }
  async::Task<void> clearSnapshot() override { co_return; }
  async::Task<std::optional<IpLocation>> fetchIpLocation(int) override { co_return std::nullopt; }
  async::Task<void> checkForUpdate(std::string) override { co_return; }
};

class StockPanel : public testing::Test {
 protected:
  void start(demo::Flavour flavour) {
    demo::PanelOptions options;
    options.flavour = flavour;
    options.stock = true;
    env = std::make_unique<DemoPanelClient>(options);
    env->handleSessions();
    LoginViewModel login(*env->panelClient, auth_test::keyAsText, env->toasts(), [this] { ++dashboards; });
    async::blockOn(login.handleLogin(demo::kDemoEmail, auth_test::kPassword));
    ASSERT_EQ(dashboards, 1) << "signed in through the stock answer";
  }
  void TearDown() override { env.reset(); }

  // One fetch of a fresh home controller to its end; real time for the panel's answers, virtual
  // time for the controller's timers.
  HomePageState fetch(FakeEngine& engine, StockPanelServices& services, bool* reconnecting = nullptr) {
    home::Page page{env->toasts()};
    HomeController controller(page, engine, services, env->prefs());
    bool done = false;
    std::exception_ptr failure;
    async::Scope scope;
    scope.spawn(capture(controller.subscription().fetchSubscribe(), &done, &failure));
    for (int step = 0; !done && step < 3000; ++step) {
      async::pumpUntil([&] { return done; }, std::chrono::milliseconds(20));
      if (!done) env->clock->advance(100ms);
    }
    EXPECT_TRUE(done) << "the fetch did not end";
    EXPECT_EQ(failure, nullptr);
    if (reconnecting) *reconnecting = controller.recovery().reconnectTimerActive();
    return page.state();
  }

  static HomeSnapshot usableSnapshot() {
    return HomeSnapshot{subscribeJson(), twoNodes(), HomePageState::SavedTime(std::chrono::milliseconds(1767254400000))};
  }

  std::unique_ptr<DemoPanelClient> env;
  int dashboards = 0;
};

TEST_F(StockPanel, V2BoardBusinessErrorKeepsTheClientOnlineAndAGatewayPageStillMeansOffline) {
  start(demo::Flavour::V2Board);
  // Stock V2Board refuses the subscription with a 500 when the user's plan is gone.
  env->panel->withState([](demo::PanelState& s) { s.findAccount(demo::kDemoEmail)->planId = 999; });

  for (const bool withSnapshot : {true, false}) {
    SCOPED_TRACE(withSnapshot ? "with a usable snapshot" : "without a snapshot");
    FakeEngine engine;
    StockPanelServices services(*env->panelClient);
    if (withSnapshot) services.snapshot = usableSnapshot();
    bool reconnecting = true;
    const HomePageState state = fetch(engine, services, &reconnecting);
    EXPECT_FALSE(env->panelClient->state().offlineMode);
    EXPECT_FALSE(reconnecting);
    if (withSnapshot) EXPECT_TRUE(state.subscribeData) << "the snapshot stays on screen";
    else EXPECT_EQ(state.loadError, "订阅计划不存在");
  }
  const auto answers = env->calls("user/getSubscribe");
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers.back().status, 500);

  env->panel->setFault("user/getSubscribe",
                       demo::Fault::withStatus(502, "<html><body><h1>502 Bad Gateway</h1></body></html>"));
  FakeEngine engine;
  StockPanelServices services(*env->panelClient);
  services.snapshot = usableSnapshot();
  bool reconnecting = false;
  const HomePageState state = fetch(engine, services, &reconnecting);
  EXPECT_TRUE(env->panelClient->state().offlineMode);
  EXPECT_TRUE(reconnecting);
  EXPECT_EQ(state.offlineCachedAt, services.snapshot->savedAt);
}

// Stock V2Board nests a shadowsocks node's obfs host and path in "obfs_settings": the node the
// server list gives carries them, or it could not connect.
TEST_F(StockPanel, V2BoardShadowsocksNodesTakeTheirObfsHostAndPathFromObfsSettings) {
  start(demo::Flavour::V2Board);
  FakeEngine engine;
  StockPanelServices services(*env->panelClient);
  const HomePageState state = fetch(engine, services);
  ASSERT_EQ(env->calls("user/server/fetch").size(), 1u);
  std::vector<std::string> opts;
  for (const auto& node : state.nodeList) {
    if (node.text(NodeRecord::Field::protocol) != "shadowsocks") continue;
    opts.push_back(node.toJson().value("rawConfig", nlohmann::ordered_json::object()).value("plugin_opts", std::string()));
  }
  ASSERT_FALSE(opts.empty());
  for (const auto& o : opts) EXPECT_EQ(o, "obfs=http;obfs-host=demo.example;path=/demo");
}

TEST_F(StockPanel, XBoardNodesComeFromTheQuerylessSubscriptionPathWithoutTheInformationRows) {
  start(demo::Flavour::XBoard);
  env->panel->withState([](demo::PanelState& s) {
    demo::Account* account = s.findAccount(demo::kDemoEmail);
    account->resetDay = 12;  // so the subscription lists its reset row
    s.plans.at(0).prices["month_price"] = 1999;
    account->planId = s.plans.at(0).id;
  });
  std::vector<std::string> demoNames;
  env->panel->withState([&](demo::PanelState& s) {
    for (const auto& node : s.nodes) demoNames.push_back(node.name);
  });

  FakeEngine engine;
  StockPanelServices services(*env->panelClient);
  const HomePageState state = fetch(engine, services);
  std::vector<std::string> names;
  for (const auto& node : state.nodeList) names.push_back(node.text(NodeRecord::Field::name));
  EXPECT_EQ(names, demoNames) << "the panel's list had no connection data; no information row is a node";
  ASSERT_EQ(engine.connects.size(), 1u);
  EXPECT_EQ(env->calls("user/server/fetch").size(), 1u);

  std::vector<demo::JournalEntry> downloads;
  for (const auto& entry : env->panel->journal()) {
    if (entry.path.rfind("/s/", 0) == 0) downloads.push_back(entry);
  }
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].status, 200);
  EXPECT_EQ(downloads[0].query.at("flag"), "general");

  // Stock XBoard's fen reals: 19.99 yuan times 100 is a hair below 1999.
  ASSERT_TRUE(state.subscribeData && state.subscribeData->plan);
  EXPECT_EQ(state.subscribeData->plan->monthPrice, 1999);
  const auto plans = async::blockOn(env->panelClient->api().get("user/plan/fetch"));
  const auto list = extractData(plans);
  ASSERT_TRUE(list && list->is_array());
  const auto& raw = (*list)[0]["month_price"];
  EXPECT_TRUE(raw.is_number_float());
  EXPECT_NE(raw.get<double>(), 1999.0);
  EXPECT_EQ(PlanData::fromJson((*list)[0]).monthPrice, 1999);
}

}  // namespace
}  // namespace stock_panels_test
}  // namespace client::home_test
