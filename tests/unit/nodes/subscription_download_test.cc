/*
 * Downloads subscriptions through a panel client from a fake HTTP server and checks the nodes that
 * come back, the request that was sent and the text of failures. Each test builds its own
 * preferences store and passes it to a new client, then blocks on the asynchronous fetch. Replies
 * have to be registered on the server before the fetch that asks for them.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "client/services/panel_client.h"
#include "client/services/request.h"
#include "client/services/singbox/protocols/proto_utils.h"
#include "client/services/singbox/singbox_subscription.h"
#include "node_expect.h"
#include "platform/async/run.h"
#include "support/core/fake_http_server.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

using client::NodeList;
using client::SingboxSubscription;
using node_expect::names;

namespace {

// The middle row is a well-formed trojan link, so it can be dropped for its name but not for
// failing to parse.
const char* kSubscription =
    "vless://u@a.example:443#A\r\n"
    "trojan://pw@b.example:443#%E5%89%A9%E4%BD%99%E6%B5%81%E9%87%8F%EF%BC%9A10%20GB\r\n"
    "hy2://pw@c.example#C\r\n";

// Returns the message of the exception the fetch throws. The fixed text for success contains no
// token either, so a check that a token is absent proves a failure only beside a check for text
// that must be present.
std::string failureText(client::PanelClient& panel, std::string url) {
  try {
    async::blockOn(SingboxSubscription::fetchNodesFromSubscription(panel, std::move(url)));
  } catch (const std::exception& error) {
    return error.what();
  }
  return "<no failure>";
}

}  // namespace

TEST(SubscriptionDownload, ReadsTheTextWithTheClientsUserAgentAndFilters) {
  // Before the panel client has built the client's User-Agent, the download names the client.
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient fresh{prefs};
  test_http::FakeHttpServer server;
  server.reply("/sub", 200, "text/plain; charset=utf-8",
               client::ProtoUtils::base64(kSubscription));
  // The spaces around the URL must be trimmed, while the query has to reach the server whole.
  auto nodes = async::blockOn(
      SingboxSubscription::fetchNodesFromSubscription(fresh, "  " + server.url() + "/sub?token=t&flag=general "));
  // The information row ("剩余流量：10 GB") goes by the build's node filter.
  EXPECT_EQ(names(nodes), (std::vector<std::string>{"A", "C"}));
  ASSERT_EQ(server.requests().size(), 1u);
  const auto& seen = server.requests()[0];
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.query, "token=t&flag=general");
  EXPECT_EQ(seen.headers.at("user-agent"), "OrvaneClient");
  EXPECT_EQ(seen.headers.count("authorization"), 0u);
}

// The body is a valid JSON string holding no links; the result is an empty list, not an exception.
TEST(SubscriptionDownload, JsonAnswersAreReadAsText) {
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panelClient{prefs};
  test_http::FakeHttpServer server;
  server.reply("/sub", 200, "application/json", "\"not a list\"");
  EXPECT_TRUE(async::blockOn(SingboxSubscription::fetchNodesFromSubscription(panelClient, server.url() + "/sub")).empty());
}

TEST(SubscriptionDownload, FailuresNameNeitherPathNorQuery) {
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panelClient{prefs};
  test_http::FakeHttpServer server;
  server.reply("/s/Tok3nInPath", 404, "text/plain", "vless://u@a.example#NotRead");
  auto text = failureText(panelClient, server.url() + "/s/Tok3nInPath?token=Tok3nInQuery");
  EXPECT_NE(text.find("404"), std::string::npos) << text;
  // The path and query tokens share the start "Tok3n", so one search covers both.
  EXPECT_EQ(text.find("Tok3n"), std::string::npos) << text;
  EXPECT_EQ(server.hits("/s/Tok3nInPath"), 1);

  text = failureText(panelClient, "http://127.0.0.1:" + std::to_string(test_http::closedPort()) + "/s/Tok3n");
  EXPECT_NE(text.find("订阅下载失败"), std::string::npos) << text;
  EXPECT_EQ(text.find("Tok3n"), std::string::npos) << text;

  // Malformed UTF-8 fails too: a failed download keeps the caller's nodes, where a repaired
  // text would have replaced them.
  server.reply("/s/Tok3nBad", 200, "text/plain", "vless://u@a.example:443#A\xff\r\n");
  EXPECT_EQ(failureText(panelClient, server.url() + "/s/Tok3nBad?token=Tok3n"), "订阅下载失败: 内容不是有效的 UTF-8");
}

// A URL of blanks is trimmed to nothing first, so it gives the same message as an empty one.
TEST(SubscriptionDownload, AnEmptyUrlIsRefusedWithoutARequest) {
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panelClient{prefs};
  EXPECT_EQ(failureText(panelClient, ""), "订阅地址为空");
  EXPECT_EQ(failureText(panelClient, " \t "), "订阅地址为空");
}
