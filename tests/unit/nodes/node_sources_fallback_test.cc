/*
 * Fetches the node list from the panel's own server list first, and from the subscription link
 * when that fails or yields nothing. A test sets what the two loopback servers answer, fetches
 * through a panel client, then judges by the returned nodes, each server's hit count and the log
 * lines. The log buffer and the hit counts carry on from one fetch to the next, so a test with
 * several fetches clears the one and counts on from the other.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "client/services/input_limits.h"
#include "client/services/log_buffer.h"
#include "client/services/panel_client.h"
#include "client/services/request.h"
#include "client/services/singbox/singbox_subscription.h"
#include "node_expect.h"
#include "platform/async/run.h"
#include "platform/prefs/prefs.h"
#include "support/core/fake_http_server.h"
#include "support/core/test_log.h"
#include "support/env/test_env.h"

using client::NodeList;
using client::SingboxSubscription;
using node_expect::names;
using node_expect::kUuid;

namespace {

// Matches anywhere in a message, so a caller may give only the fixed start of a line. It sees
// everything since the last clear, stale lines included.
bool logged(const std::string& text) {
  for (const auto& entry : test_log::buffer().entries()) {
    if (entry.message.find(text) != std::string::npos) return true;
  }
  return false;
}

// A fake panel and a fake subscription host on loopback, with the panel client pointed at the
// first and its User-Agent already built.
class NodeSources : public ::testing::Test {
 protected:
  void SetUp() override {
    useClient({});
    test_log::buffer().clear();
    subscription.reply("/sub", 200, "text/plain",
                       "vless://u@s1.example#Sub1\nhy2://pw@s2.example#Sub2\n");
  }
  void TearDown() override { panelClient.reset(); }

  // A fresh panel client with `limits`, in place of the one before.
  void useClient(const client::InputLimits& limits) {
    panelClient.reset();
    panelClient.emplace(prefs, client::PanelClient::Settings{
        .config = client::ConfigEntries{{"api_prefix", "/p"}, {"api_encrypt", "false"}, {"ua", "UA-TEST"}},
        .limits = limits});
    // Both values live in the client's own state, so every new client needs them set again.
    panelClient->state().activeApiBase = panel.url();
    panelClient->state().cachedUserAgent = "UA-TEST/v1.0.0 linux 6";
  }

  void panelAnswers(int status, const std::string& body) {
    panel.reply("/p/user/server/fetch", status, "application/json", body);
  }
  NodeList fetch() {
    return async::blockOn(SingboxSubscription::fetchNodes(*panelClient, subscription.url() + "/sub", kUuid));
  }

  test_http::FakeHttpServer panel;
  test_http::FakeHttpServer subscription;
  prefs::Store prefs{test_env::freshPrefsFile()};
  // Declared last, so that it is destroyed before the prefs it was given and the servers it calls.
  std::optional<client::PanelClient> panelClient;
};

}  // namespace

// Three of the five entries become nodes: the bare text is passed over, wireguard is logged as
// unsupported, and "Trojan" counts despite its capital. A rate keeps its JSON type, text "1.5" or
// number 0, and a null rate leaves no member.
TEST_F(NodeSources, PanelListFirstAndTheSubscriptionNotAsked) {
  panelAnswers(200, R"({"data":[
      {"type":"vless","host":"p1.example","port":443,"name":"Panel 1","rate":"1.5"},
      "not a record",
      {"type":"Trojan","host":"p2.example","port":443,"name":"Panel 2","rate":0},
      {"type":"wireguard","host":"p3.example","port":51820,"name":"WG"},
      {"type":"vmess","host":"p4.example","port":443,"name":"Panel 4","rate":null}]})");
  auto nodes = fetch();
  EXPECT_EQ(names(nodes), (std::vector<std::string>{"Panel 1", "Panel 2", "Panel 4"}));
  ASSERT_TRUE(nodes[0].rate() && nodes[1].rate());
  EXPECT_EQ(*nodes[0].rate(), "1.5");
  EXPECT_EQ(*nodes[1].rate(), 0);
  EXPECT_FALSE(nodes[2].toJson().contains("rate"));
  EXPECT_EQ(nodes[0].text(client::NodeRecord::Field::uuid), kUuid);
  EXPECT_EQ(subscription.hits("/sub"), 0);
  EXPECT_TRUE(logged("[节点获取] 原生接口返回 3 个节点"));
  EXPECT_TRUE(logged("[节点获取] 跳过不支持的原生节点: type=wireguard, version=null, name=WG"));
  ASSERT_EQ(panel.requests().size(), 1u);
  EXPECT_EQ(panel.requests()[0].headers.at("user-agent"), "UA-TEST/v1.0.0 linux 6");
}

// The only record is a remaining-traffic notice, dropped for its name. The empty list then stands,
// unlike the list of unsupported records below, which falls back.
TEST_F(NodeSources, AFilteredEmptyPanelListDoesNotFallBack) {
  panelAnswers(200, R"({"data":[{"type":"vless","host":"p","port":443,"name":"剩余流量：1 GB"}]})");
  EXPECT_TRUE(fetch().empty());
  EXPECT_EQ(subscription.hits("/sub"), 0);
}

TEST_F(NodeSources, FallsBackWhenThePanelFailsOrYieldsNothing) {
  struct Case {
    const char* what;
    int status;
    const char* body;
    const char* logLine;
  } cases[] = {
      {"server error", 500, R"({"message":"down"})", "[节点获取] 原生接口失败，回退订阅链接: "},
      {"a body that is not JSON", 200, "<html>Zz9SECRETish</html>",
       "[节点获取] 原生接口失败，回退订阅链接: server list is not JSON"},
      {"no data array", 200, R"({"data":{"a":1}})", "[节点获取] 原生接口无数据，回退订阅链接"},
      {"not an object", 200, R"([1,2])", "[节点获取] 原生接口无数据，回退订阅链接"},
      {"empty list", 200, R"({"data":[]})", "[节点获取] 原生接口无数据，回退订阅链接"},
      {"only unsupported records", 200, R"({"data":[{"type":"hysteria","version":1,"host":"h","port":1}]})",
       "[节点获取] 原生接口无数据，回退订阅链接"},
      {"a record whose link does not read", 200, R"({"data":[{"type":"vless","host":"h","port":70000}]})",
       "[节点获取] 原生节点 URI 解析失败: type=vless"},
  };
  // The server's hit count runs on over the seven cases, so each case must add exactly one
  // download.
  int downloads = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases expect the same line, so one left from the case before would pass for this
    // one's.
    test_log::buffer().clear();
    panelAnswers(c.status, c.body);
    EXPECT_EQ(names(fetch()), (std::vector<std::string>{"Sub1", "Sub2"}));
    EXPECT_EQ(subscription.hits("/sub"), ++downloads);
    EXPECT_TRUE(logged(c.logLine));
    // The panel's body must stay out of the log; the HTML case carries this marker.
    EXPECT_FALSE(logged("Zz9SECRET"));
  }
  // The download carries the client's User-Agent and nothing of the panel's.
  const auto& seen = subscription.requests().back();
  EXPECT_EQ(seen.headers.at("user-agent"), "UA-TEST/v1.0.0 linux 6");
  EXPECT_EQ(seen.headers.count("authorization"), 0u);
}

TEST_F(NodeSources, ASubscriptionFailureAfterThePanelReachesTheCaller) {
  panelAnswers(500, "{}");
  // The body holds a readable link on purpose: the 404 alone must make the fetch throw.
  subscription.reply("/sub", 404, "text/plain", "vless://u@x.example#NotRead");
  EXPECT_THROW(fetch(), std::runtime_error);
}

TEST_F(NodeSources, OfflineModeGoesStraightToTheSubscription) {
  // The panel has a good list ready, so zero hits show that it is not even asked.
  panelAnswers(200, R"({"data":[{"type":"vless","host":"p","port":443,"name":"P"}]})");
  panelClient->state().offlineMode = true;
  EXPECT_EQ(names(fetch()), (std::vector<std::string>{"Sub1", "Sub2"}));
  EXPECT_EQ(panel.hits("/p/user/server/fetch"), 0);
  panelClient->state().offlineMode = false;
}

// Both sources stop at the node bound, with a warning; what comes first is kept.
TEST_F(NodeSources, NodesPastTheBoundAreLeftWithAWarning) {
  client::InputLimits limits;
  limits.maxNodes = 3;
  // Limits are handed over when a client is built, so the one from SetUp has to be replaced.
  useClient(limits);
  std::string records, lines;
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    records += std::string(i > 1 ? "," : "") + R"({"type":"vless","host":"p)" + n + R"(.example","port":443,"name":"P)" + n + "\"}";
    lines += "vless://u@s" + n + ".example#S" + n + "\n";
  }
  panelAnswers(200, "{\"data\":[" + records + "]}");
  EXPECT_EQ(names(fetch()), (std::vector<std::string>{"P1", "P2", "P3"}));
  EXPECT_TRUE(logged("[节点获取] 原生节点数超过上限 3"));
  // The subscription the download falls back to keeps to the client's bound too.
  panelAnswers(500, "{}");
  subscription.reply("/sub", 200, "text/plain", lines);
  EXPECT_EQ(names(fetch()), (std::vector<std::string>{"S1", "S2", "S3"}));
  EXPECT_TRUE(logged("[订阅解析] 节点数超过上限 3"));
  // The warnings above contain the text looked for below, so they have to go first.
  test_log::buffer().clear();
  const std::string exactly = "vless://u@a#A\nvless://u@b#B\nvless://u@c#C\n";
  EXPECT_EQ(SingboxSubscription::parseNodesFromSubscriptionText(exactly, 3).size(), 3u);
  EXPECT_FALSE(logged("上限")) << "exactly the bound is no warning";
}
