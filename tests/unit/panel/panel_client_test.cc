// Panel clients side by side: each keeps its own route, token, configuration and offline flag,
// its requests go out with those alone, and one that goes first leaves the other as it was,
// whatever order their owners let them go in.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/services/panel_client_internal.h"
#include "client/services/request.h"
#include "platform/async/run.h"
#include "platform/async/time.h"
#include "platform/prefs/prefs.h"
#include "support/core/fake_http_server.h"
#include "support/env/test_env.h"

namespace {

// A client that reaches `server` under `prefix`, signed in with `token`.
client::PanelClient::Settings at(const test_http::FakeHttpServer& server, const std::string& prefix) {
  client::PanelClient::Settings settings;
  settings.config = client::ConfigEntries{
      {"api_prefix", prefix}, {"fallback_api", server.url()}, {"ua", "UA-TEST"}, {"api_encrypt", "false"}};
  return settings;
}
void signIn(client::PanelClient& panel, const test_http::FakeHttpServer& server, const std::string& token) {
  panel.state().activeApiBase = server.url();
  panel.state().currentAuthToken = token;
}

// The path and token of the last request the server saw.
std::pair<std::string, std::string> lastSeen(const test_http::FakeHttpServer& server) {
  const auto& seen = server.requests().back();
  const auto token = seen.headers.find("authorization");
  return {seen.path, token == seen.headers.end() ? "" : token->second};
}

TEST(PanelClients, EachKeepsItsOwnStateAndConfiguration) {
  test_http::FakeHttpServer server;
  prefs::Store prefs(test_env::freshPrefsFile());
  client::PanelClient first(prefs, at(server, "/one"));
  first.state().activeApiBase = "https://one.example";
  client::PanelClient second(prefs, at(server, "/two"));
  EXPECT_EQ(second.state().activeApiBase, std::nullopt) << "the second sees the first's route";
  EXPECT_EQ(client::detail::_apiPrefix(client::detail::partsOf(first)), "one/");
  EXPECT_EQ(client::detail::_apiPrefix(client::detail::partsOf(second)), "two/");
  second.enterOfflineMode();
  EXPECT_FALSE(first.state().offlineMode) << "the first is offline with the second";
  EXPECT_EQ(first.state().activeApiBase, "https://one.example");
}

// Marks, when its coroutine's frame goes, that the work ended.
struct EndMark {
  bool* ended;
  ~EndMark() { *ended = true; }
};
async::Task<void> purchaseWork(bool* ended) {
  EndMark mark{ended};
  co_await async::sleep(std::chrono::hours(1));
}

// An order completed through one client reloads no page of another, and the purchase work a
// client still runs (a sheet's requests, a checkout settling) ends with that client.
TEST(PanelClients, EachHasItsOwnPurchasesAndTheyEndWithIt) {
  prefs::Store prefs(test_env::freshPrefsFile());
  std::optional<client::PanelClient> first(std::in_place, prefs);
  client::PanelClient second(prefs);
  int seen = 0;
  auto listening = second.purchases().completedOrders().listen([&](int) { ++seen; });
  first->purchases().noteOrderCompleted();
  EXPECT_EQ(first->purchases().completedOrders().value(), 1);
  EXPECT_EQ(second.purchases().completedOrders().value(), 0);
  EXPECT_EQ(seen, 0);

  bool ended = false;
  first->purchases().scope().spawn(purchaseWork(&ended), "test purchase");
  ASSERT_EQ(first->purchases().scope().pending(), 1u);
  first.reset();
  EXPECT_TRUE(async::pumpUntil([&] { return ended; }));
  EXPECT_EQ(second.purchases().scope().pending(), 0u);
}

TEST(PanelClients, OneThatGoesFirstIsNeverInUseAgain) {
  test_http::FakeHttpServer server;
  prefs::Store prefs(test_env::freshPrefsFile());
  for (const char* path : {"/older/user/info", "/newer/user/info", "/next/user/info"}) {
    server.reply(path, 200, "application/json", R"({"data":{}})");
  }
  std::optional<client::PanelClient> older(std::in_place, prefs, at(server, "/older"));
  std::optional<client::PanelClient> newer(std::in_place, prefs, at(server, "/newer"));
  signIn(*older, server, "older-token");
  signIn(*newer, server, "newer-token");
  // Both alive: each request goes with its own client's prefix and token.
  async::blockOn(older->api().get("user/info"));
  EXPECT_EQ(lastSeen(server), std::make_pair(std::string("/older/user/info"), std::string("older-token")));
  async::blockOn(newer->api().get("user/info"));
  EXPECT_EQ(lastSeen(server), std::make_pair(std::string("/newer/user/info"), std::string("newer-token")));

  older.reset();
  async::blockOn(newer->api().get("user/info"));
  EXPECT_EQ(lastSeen(server), std::make_pair(std::string("/newer/user/info"), std::string("newer-token")));
  newer.reset();
  client::PanelClient next(prefs, at(server, "/next"));
  next.state().activeApiBase = server.url();
  async::blockOn(next.api().get("user/info"));
  EXPECT_EQ(lastSeen(server), std::make_pair(std::string("/next/user/info"), std::string()))
      << "a new client holds nothing of the ones before it";
  EXPECT_EQ(server.requests().size(), 4u);
}

}  // namespace
