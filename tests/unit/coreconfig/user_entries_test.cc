// The user's routing rules and chain proxies: how stored objects read back, and which entries
// reach the configuration (the others are left out silently and stay stored).
#include <gtest/gtest.h>

#include "client/models/chain_proxy.h"
#include "client/models/routing_rule.h"
#include "tests/unit/coreconfig/builder_probe.h"

using client::ChainProxy;
using client::RoutingRule;
using Json = nlohmann::ordered_json;
using Probe = client::SingboxConfigBuilderProbe;

TEST(UserEntries, RoutingRuleReadsLeniently) {
  // Absent keys take defaults: an empty comment, the outbound "proxy" and enabled true. The value
  // keeps its trailing newlines, since splitting and trimming wait until the route rules are
  // built.
  RoutingRule rule = RoutingRule::fromJson(Json{{"type", "domain_keyword"}, {"value", "foo, bar\n\n"}});
  EXPECT_EQ(rule, (RoutingRule{"domain_keyword", "foo, bar\n\n", "", "proxy", true}));
  // Outbound names match by exact case, so "DIRECT" counts as unknown and falls back to "proxy".
  EXPECT_EQ(RoutingRule::fromJson(Json{{"outbound", "DIRECT"}}).outbound, "proxy");
  // The text "false" is not a JSON boolean, so the default true stands; a real false, as below,
  // switches the rule off.
  EXPECT_EQ(RoutingRule::fromJson(Json{{"outbound", "block"}, {"enabled", "false"}}),
            (RoutingRule{"", "", "", "block", true}));
  EXPECT_FALSE(RoutingRule::fromJson(Json{{"enabled", false}}).enabled);
  // A number where text is expected becomes its digits, and the null value beside it must not make
  // the read throw.
  EXPECT_EQ(RoutingRule::fromJson(Json{{"type", 5}, {"value", nullptr}}).type, "5");
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(rule.toJson().dump(),
            R"({"type":"domain_keyword","value":"foo, bar\n\n","comment":"","outbound":"proxy","enabled":true})");
}

TEST(UserEntries, ChainProxyReadsLeniently) {
  // Text digits become a port number and a blank detour becomes the automatic group, but the name
  // keeps its spaces. "HTTP" in capitals is not recognised and reads as "socks".
  ChainProxy proxy = ChainProxy::fromJson(Json{{"name", " N "}, {"port", "1080"}, {"detour", "  "}, {"type", "HTTP"}});
  EXPECT_EQ(proxy, (ChainProxy{" N ", "socks", "", 1080, "", "", "自动选择（推荐）", true}));
  // Port 0 marks an unreadable port. The entry can still be stored, and the outbound builder drops
  // it later.
  EXPECT_EQ(ChainProxy::fromJson(Json{{"port", "x"}}).port, 0);
  // A detour that is not blank keeps its spaces here; they are trimmed when the outbound is built.
  EXPECT_EQ(ChainProxy::fromJson(Json{{"port", nullptr}, {"type", "http"}, {"detour", " HK "}}),
            (ChainProxy{"", "http", "", 0, "", "", " HK ", true}));
  const ChainProxy full{"n", "socks", "s", 1, "u", "p", "d", false};
  EXPECT_EQ(full.toJson().dump(),
            R"({"name":"n","type":"socks","server":"s","port":1,"username":"u","password":"p","detour":"d","enabled":false})");
}

TEST(UserEntries, RouteRulesFromRoutingRules) {
  struct Case {
    Json rule;
    const char* expected;  // "" when left out
  };
  // The first row passes through fromJson and toJson, the others are raw objects, so the builder
  // itself must cope with missing keys and stray spaces. Values split at commas and newlines and
  // empty pieces fall away: "foo, bar\n\n" gives two keywords, " , \n " gives none and drops the
  // rule. "block" turns into a reject action instead of an outbound.
  const std::vector<Case> cases = {
      {RoutingRule::fromJson(Json{{"type", "domain_keyword"}, {"value", "foo, bar\n\n"}}).toJson(),
       R"({"domain_keyword":["foo","bar"],"outbound":"节点选择"})"},
      {Json{{"type", " ip_cidr "}, {"value", "10.0.0.0/8\n192.168.0.0/16"}, {"outbound", "block"}},
       R"({"ip_cidr":["10.0.0.0/8","192.168.0.0/16"],"action":"reject"})"},
      {Json{{"type", "process_name"}, {"value", "curl"}, {"outbound", "direct"}}, R"({"process_name":["curl"],"outbound":"direct"})"},
      {Json{{"type", "package_name"}, {"value", "a.b"}, {"outbound", "DIRECT"}}, R"({"package_name":["a.b"],"outbound":"节点选择"})"},
      {Json{{"type", "geosite"}, {"value", "cn"}}, ""},
      {Json{{"type", "domain"}, {"value", " , \n "}}, ""},
      {Json{{"type", "domain"}, {"value", "x.example"}, {"enabled", false}}, ""},
      {Json{{"value", "x.example"}}, ""},
  };
  for (const auto& c : cases) {
    auto rules = Probe::routeRules({c.rule});
    if (*c.expected == '\0') {
      EXPECT_TRUE(rules.empty()) << c.rule.dump();
    } else {
      ASSERT_EQ(rules.size(), 1u) << c.rule.dump();
      EXPECT_EQ(rules[0].dump(), c.expected);
    }
  }
}

TEST(UserEntries, ChainProxyOutbounds) {
  // These tags play two parts: a detour must name one of them or it falls back to the automatic
  // group, and a proxy whose own name equals one is left out, because the tags would collide.
  const std::set<std::string> candidates{"自动选择（推荐）", "HK 01", "香港优选"};
  struct Case {
    Json proxy;
    const char* expected;  // "" when left out
  };
  // Ports 1 to 65535 pass; "x", which reads as 0, and 65536 do not. Name, server and detour are
  // trimmed, while the username keeps its spaces because they may belong to the credential.
  const std::vector<Case> cases = {
      {Json{{"name", " S "}, {"server", " 10.0.0.1 "}, {"port", "1080"}},
       R"({"type":"socks","tag":"S","server":"10.0.0.1","server_port":1080,"version":"5","detour":"自动选择（推荐）"})"},
      {Json{{"name", "H"}, {"type", "HTTP"}, {"server", "h"}, {"port", 8080}, {"username", " u "}, {"password", "p"}, {"detour", " HK 01 "}},
       R"({"type":"http","tag":"H","server":"h","server_port":8080,"username":" u ","password":"p","detour":"HK 01"})"},
      {Json{{"name", "R"}, {"server", "h"}, {"port", 1}, {"detour", "日本优选"}},
       R"({"type":"socks","tag":"R","server":"h","server_port":1,"version":"5","detour":"自动选择（推荐）"})"},
      {Json{{"name", "G"}, {"server", "h"}, {"port", 65535}, {"detour", "节点选择"}},
       R"({"type":"socks","tag":"G","server":"h","server_port":65535,"version":"5","detour":"自动选择（推荐）"})"},
      {Json{{"name", "P0"}, {"server", "h"}, {"port", "x"}}, ""},
      {Json{{"name", "P1"}, {"server", "h"}, {"port", 65536}}, ""},
      {Json{{"name", "  "}, {"server", "h"}, {"port", 1}}, ""},
      {Json{{"name", "E"}, {"server", ""}, {"port", 1}}, ""},
      {Json{{"name", "D"}, {"server", "h"}, {"port", 1}, {"enabled", false}}, ""},
      {Json{{"name", "HK 01"}, {"server", "h"}, {"port", 1}}, ""},
      {Json{{"name", "香港优选"}, {"server", "h"}, {"port", 1}}, ""},
      // Reserved tags are left out too, also region groups that this build does not write.
      {Json{{"name", "direct"}, {"server", "h"}, {"port", 1}}, ""},
      {Json{{"name", "节点选择"}, {"server", "h"}, {"port", 1}}, ""},
      {Json{{"name", "日本优选"}, {"server", "h"}, {"port", 1}}, ""},
  };
  for (const auto& c : cases) {
    auto [outbounds, tags] = Probe::chainProxies({c.proxy}, candidates);
    if (*c.expected == '\0') {
      EXPECT_TRUE(outbounds.empty()) << c.proxy.dump();
    } else {
      ASSERT_EQ(outbounds.size(), 1u) << c.proxy.dump();
      EXPECT_EQ(outbounds[0].dump(), c.expected);
      // The returned tags must match the outbounds that were really written, not the entries that
      // were passed in.
      EXPECT_EQ(tags, std::vector<std::string>{outbounds[0]["tag"].get<std::string>()});
    }
  }
  // Of two proxies with one name the earlier stays.
  auto [outbounds, tags] = Probe::chainProxies(
      {Json{{"name", "X"}, {"server", "first"}, {"port", 1}}, Json{{"name", " X"}, {"server", "second"}, {"port", 2}}},
      candidates);
  // Names are compared after trimming, so " X" is a duplicate of "X".
  ASSERT_EQ(outbounds.size(), 1u);
  EXPECT_EQ(outbounds[0]["server"], "first");
}
