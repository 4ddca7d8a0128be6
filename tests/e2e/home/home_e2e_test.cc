// From sign-in to traffic: the client signs in to the demo panel, the stand-in core starts with
// the subscription's nodes, the connect card's system-proxy tile points the desktop proxy
// (gsettings on its keyfile backend) at the core's mixed port, a request through that port
// reaches a local server, and turning the tile off clears the setting again. Logging out from
// the settings page undoes it all.
#include "client/services/session_state.h"
#include "client/services/log_buffer.h"
#include "client/services/offline_cache.h"
#include "client/services/pref_keys.h"
#include "home_e2e_fixture.h"
#include "support/core/test_log.h"

namespace {

using namespace std::chrono_literals;
using home_e2e::HomeEndToEnd;
using home_e2e::gsettingsGet;
using home_e2e::screenshotPath;
namespace fs = std::filesystem;

TEST_F(HomeEndToEnd, SignInStartsTheCoreAndTheSystemProxyTileRoutesTheDesktopThroughIt) {
  ASSERT_NO_FATAL_FAILURE(signInUntilCoreRuns());
  EXPECT_TRUE(core().isRunning());

  // The core runs with the subscription's nodes: its selector offers every one of them.
  const auto nodeTags = client::NodeTags::nodeTags(home->controller().state().nodeList);
  ASSERT_FALSE(nodeTags.empty());
  auto selector = async::blockOn(core().clashApi().fetchGroupInfo(std::string(client::outbound_tag::selector)));
  ASSERT_TRUE(selector);
  std::vector<std::string> members;
  for (const auto& member : (*selector)["all"]) members.push_back(member.get<std::string>());
  for (const auto& tag : nodeTags) {
    EXPECT_NE(std::find(members.begin(), members.end(), tag), members.end()) << tag;
  }

  // System proxy on from the connect card.
  real_input::click(find("home-tile-system-proxy"));
  const int port = core().mixedPort;
  // The three kinds are set one after another; the socks one comes last.
  ASSERT_TRUE(async::pumpUntil(
      [&] { return gsettingsGet("org.gnome.system.proxy.socks", "port") == std::to_string(port); }, 10s));
  EXPECT_EQ(gsettingsGet("org.gnome.system.proxy", "mode"), "'manual'");
  EXPECT_EQ(gsettingsGet("org.gnome.system.proxy.http", "host"), "'127.0.0.1'");
  EXPECT_EQ(gsettingsGet("org.gnome.system.proxy.http", "port"), std::to_string(port));
  EXPECT_EQ(gsettingsGet("org.gnome.system.proxy.https", "port"), std::to_string(port));

  // A request through the desktop's proxy reaches the local server.
  http::Response answer = helloThrough(port);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body.get<std::string>(), "hello through the core");

  real_input::savePicture(*window, screenshotPath("home_page_e2e"));

  real_input::click(find("home-tile-system-proxy"));
  ASSERT_TRUE(async::pumpUntil([&] { return gsettingsGet("org.gnome.system.proxy", "mode") == "'none'"; }, 10s));
  EXPECT_FALSE(home->controller().state().systemProxyOn);
}

TEST_F(HomeEndToEnd, LogoutFromTheSettingsPageClearsTheProxyStopsTheCoreAndShowsSignIn) {
  ASSERT_NO_FATAL_FAILURE(signInUntilCoreRuns());
  real_input::click(find("home-tile-system-proxy"));
  ASSERT_TRUE(async::pumpUntil([&] { return gsettingsGet("org.gnome.system.proxy", "mode") == "'manual'"; }, 10s));
  ASSERT_TRUE(core().isRunning());

  real_input::click(find("tab-2"));
  real_input::click(find("settings-logout"));
  ASSERT_TRUE(async::pumpUntil([&] { return ui_testing::exists(*window, "settings-logout-confirm"); }, 5s));
  real_input::click(find("settings-logout-confirm"));
  home = nullptr;

  ASSERT_TRUE(async::pumpUntil([&] { return navigator->top() && navigator->top()->name() == "login"; }, 15s));
  EXPECT_EQ(gsettingsGet("org.gnome.system.proxy", "mode"), "'none'");
  EXPECT_FALSE(core().isRunning());
  EXPECT_FALSE(async::blockOn(context->panel.getAuthToken()));
  EXPECT_FALSE(prefs.find(client::prefkeys::authToken));
  EXPECT_TRUE(async::pumpUntil([&] { return navigator->depth() == 1u; }));
}

// A 401 on the server list while the home page fetches the nodes of a fresh sign-in ends the
// session: its logout clears, and nothing fetched for that session (the subscription link, the
// snapshot, the node names) is fetched or written after it.
class HomeEndToEndWithSessions : public HomeEndToEnd {
 protected:
  HomeEndToEndWithSessions() { sessionHandling = true; }
};

TEST_F(HomeEndToEndWithSessions, AnExpiryOnTheServerListDuringSignInLeavesNoSnapshotBehind) {
  bool handled = false;
  context->panel.state().sessionExpiredHandler = [&] {
    handled = true;
    navigator->replaceAll(screens.signIn());
  };
  panel->setFault("user/server/fetch", demo::Fault::withStatus(401, R"({"message":"expired"})"));
  ASSERT_NO_FATAL_FAILURE(submitSignIn());
  ASSERT_TRUE(async::pumpUntil([&] { return handled; }, 20s)) << "the session ends";
  home = nullptr;
  ASSERT_TRUE(async::pumpUntil([&] { return navigator->top() && navigator->top()->name() == "login"; }, 10s));
  // Whatever was asked of the cache before has run once this empty save has.
  auto& cache = context->panel.offlineCache();
  async::blockOn(cache.save({}, {}, cache.currentOwner()));
  EXPECT_FALSE(fs::exists(prefs::supportDir() + "/" + client::OfflineCache::kFileName));
  auto& store = prefs;
  namespace keys = client::prefkeys;
  for (std::string_view key :
       {keys::offlineCacheHash.name, keys::cachedNodeTags.name, keys::selectedNode.name, keys::authToken.name}) {
    EXPECT_FALSE(store.contains(std::string(key))) << key;
  }
  for (const auto& entry : panel->journal()) {
    EXPECT_NE(entry.path, "/sub") << "the subscription link is not fetched with an ended session's token";
  }
  EXPECT_FALSE(async::blockOn(cache.load(std::string())));
  context->panel.state().sessionExpiredHandler = nullptr;
}

// A snapshot left by another sign-in (a logout that could not clear it, an older program) is
// never applied: the fetched subscription starts the core, and no cached node reaches it.
TEST_F(HomeEndToEnd, AnotherSignInsSnapshotIsNeverPreloaded) {
  context->panel.state().currentAuthToken = "token of another account";
  const auto stranger = client::NodeRecord::make("vless", "Stranger's node", "stranger.example", 443,
                                                 "6e3c9a1a-1b2c-4d5e-8f90-123456789abc", {});
  const nlohmann::json subscribe{
      {"plan_id", 1}, {"expired_at", 4102444800}, {"transfer_enable", 1 << 30}, {"u", 0}, {"d", 0}};
  auto& cache = context->panel.offlineCache();
  async::blockOn(cache.save({stranger}, subscribe, cache.currentOwner()));
  ASSERT_TRUE(fs::exists(prefs::supportDir() + "/" + client::OfflineCache::kFileName));
  context->panel.state().currentAuthToken.reset();
  test_log::buffer().clear();
  ASSERT_NO_FATAL_FAILURE(signInUntilCoreRuns());
  for (const auto& entry : test_log::buffer().entries()) {
    EXPECT_EQ(entry.message.find("[Home] preloaded"), std::string::npos) << entry.message;
  }
  for (const auto& node : home->controller().state().nodeList) EXPECT_NE(node.text(client::NodeRecord::Field::name), "Stranger's node");
  const auto tags = prefs.find(client::prefkeys::cachedNodeTags);
  ASSERT_TRUE(tags);
  for (const auto& tag : *tags) EXPECT_EQ(tag.find("Stranger"), std::string::npos) << tag;
}

}  // namespace
