// From sign-in to traffic: the client signs in to the demo panel, the stand-in core starts with
// the subscription's nodes, the connect card's system-proxy tile points the desktop proxy
// (gsettings on its keyfile backend) at the core's mixed port, a request through that port
// reaches a local server, and turning the tile off clears the setting again. Logging out from
// the settings page undoes it all.
#include "home_e2e_fixture.h"

namespace {

using namespace std::chrono_literals;
using home_e2e::HomeEndToEnd;
using home_e2e::gsettingsGet;
using home_e2e::screenshotPath;

TEST_F(HomeEndToEnd, SignInStartsTheCoreAndTheSystemProxyTileRoutesTheDesktopThroughIt) {
  ASSERT_NO_FATAL_FAILURE(signInUntilCoreRuns());
  EXPECT_TRUE(client::SingboxService::isRunning());

  // The core runs with the subscription's nodes: its selector offers every one of them.
  const auto nodeTags = client::NodeTags::nodeTags(home->controller().state().nodeList);
  ASSERT_FALSE(nodeTags.empty());
  auto selector = async::blockOn(client::SingboxClashApi::fetchGroupInfo(std::string(client::outbound_tag::selector)));
  ASSERT_TRUE(selector);
  std::vector<std::string> members;
  for (const auto& member : (*selector)["all"]) members.push_back(member.get<std::string>());
  for (const auto& tag : nodeTags) {
    EXPECT_NE(std::find(members.begin(), members.end(), tag), members.end()) << tag;
  }

  // System proxy on from the connect card.
  real_input::click(find("home-tile-system-proxy"));
  const int port = client::SingboxService::mixedPort;
  // The three kinds are set one after another; the socks one comes last.
  ASSERT_TRUE(async::pumpUntil(
      [&] { return gsettingsGet("org.gnome.system.proxy.socks", "port") == std::to_string(port); }, 10s));
  EXPECT_EQ(gsettingsGet("org.gnome.system.proxy", "mode"), "'manual'");
  EXPECT_EQ(gsettingsGet("org.gnome.system.proxy.http", "host"), "'127.0.0.1'");
  EXPECT_EQ(gsettingsGet("org.gnome.system.proxy.http", "port"), std::to_string(port));
  EXPECT_EQ(gsettingsGet("org.gnome.system.proxy.https", "port"), std::to_string(port));

  // A request through the desktop's proxy reaches the local server.
  http::ClientOptions options;
  options.proxy = http::Proxy::localHttp(static_cast<uint16_t>(port));
  http::Client through(std::move(options));
  http::Request request;
  request.path = web->url() + "/hello";
  request.responseType = http::ResponseType::text;
  http::Response answer = async::blockOn(through.send(request));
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
  ASSERT_TRUE(client::SingboxService::isRunning());

  real_input::click(find("tab-2"));
  real_input::click(find("settings-logout"));
  ASSERT_TRUE(async::pumpUntil([&] { return ui_testing::exists(*window, "settings-logout-confirm"); }, 5s));
  real_input::click(find("settings-logout-confirm"));
  home = nullptr;

  ASSERT_TRUE(async::pumpUntil([&] { return navigator->top() && navigator->top()->name() == "login"; }, 15s));
  EXPECT_EQ(gsettingsGet("org.gnome.system.proxy", "mode"), "'none'");
  EXPECT_FALSE(client::SingboxService::isRunning());
  EXPECT_FALSE(async::blockOn(client::getAuthToken()));
  EXPECT_FALSE(prefs::Store::instance().getString("auth_token"));
  EXPECT_TRUE(async::pumpUntil([&] { return navigator->depth() == 1u; }));
}

}  // namespace
