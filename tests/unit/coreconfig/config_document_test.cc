// The document as a whole: which inputs change which sections, and the edge cases of groups,
// inbounds, DNS and route rules.
#include <gtest/gtest.h>

#include "client/services/singbox/node_tags.h"
#include "tests/unit/coreconfig/builder_probe.h"
#include "tests/unit/coreconfig/config_inputs.h"
#include "tools/stand-in-core/config_check.h"

using client::SingboxConfigBuilder;
using client::SingboxConfigInputs;
using coreconfig_test::Json;
using Probe = client::SingboxConfigBuilderProbe;

namespace {

// The result points into doc, so it holds only while that document lives and isn't assigned again;
// tests look it up afresh after rebuilding. The first match wins. Callers that dereference the
// result at once rely on the tag being present.
const Json* outboundByTag(const Json& doc, const std::string& tag) {
  for (const auto& outbound : doc["outbounds"]) {
    if (outbound["tag"] == tag) return &outbound;
  }
  return nullptr;
}

// Takes both kinds of list in the document: the top-level outbounds, whose items are objects
// carrying a tag, and a group's members, which are plain tag strings.
std::vector<std::string> tagsOf(const Json& list) {
  std::vector<std::string> tags;
  for (const auto& item : list) tags.push_back(item.is_object() ? item["tag"].get<std::string>() : item.get<std::string>());
  return tags;
}

// Sets just the values that the expected texts below spell out, such as 12450 in the mixed inbound
// and /d in the cache path. The switches keep their defaults, so each test turns on what it
// studies.
SingboxConfigInputs bare() {
  SingboxConfigInputs inputs;
  inputs.clashApiPort = 12440;
  inputs.mixedPort = 12450;
  inputs.dataDir = "/d";
  inputs.clashApiSecret = "s3cret";
  return inputs;
}

// Without rawConfig the trojan password comes from the uuid. It has to be filled, since a node
// that the check refuses is left out and would be missing from the tag lists.
client::NodeRecord node(const char* name) {
  return client::NodeRecord{{"protocol", "trojan"}, {"name", name}, {"address", "t.example"}, {"port", 443}, {"uuid", "pw"}};
}

}  // namespace

TEST(ConfigDocument, TopLevelSectionsInOrderAndTextIsStable) {
  auto inputs = coreconfig_test::sampleInputs();
  Json doc = Probe::document(inputs);
  std::vector<std::string> keys;
  // Json is the ordered kind, so iteration gives the order in which the sections were written, not
  // an alphabetical one.
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"log", "ntp", "experimental", "dns", "inbounds", "outbounds", "route"}));
  const std::string text = SingboxConfigBuilder::buildConfigForNodes(inputs);
  EXPECT_EQ(SingboxConfigBuilder::buildConfigForNodes(inputs), text);
  // UTF-8 stays as it is, two spaces per level.
  EXPECT_NE(text.find("\"节点选择\""), std::string::npos);
  EXPECT_EQ(text.find("\\u"), std::string::npos);
  // Twelve characters reach exactly to the second brace: the opening brace, a line break, two
  // spaces, five for the quoted key, then colon, space and brace.
  EXPECT_EQ(text.substr(0, 12), "{\n  \"log\": {");
}

TEST(ConfigDocument, EmptyNodeList) {
  auto inputs = bare();
  // The detour names a node that isn't in the list. The chain is still written, and its detour
  // falls back to the automatic group, as the last expectation shows.
  inputs.chainProxies = {Json{{"name", "C"}, {"server", "10.0.0.1"}, {"port", 1080}, {"detour", "HK 01"}}};
  Json doc = Probe::document(inputs);
  EXPECT_EQ(tagsOf(doc["outbounds"]),
            (std::vector<std::string>{"节点选择", "自动选择（推荐）", "C", "direct", "block"}));
  EXPECT_EQ(tagsOf((*outboundByTag(doc, "节点选择"))["outbounds"]), (std::vector<std::string>{"自动选择（推荐）", "C"}));
  // The automatic group is written even without members, so that the selector and the chain's
  // detour still name an outbound that exists.
  EXPECT_TRUE((*outboundByTag(doc, "自动选择（推荐）"))["outbounds"].empty());
  EXPECT_EQ((*outboundByTag(doc, "C"))["detour"], "自动选择（推荐）");
}

TEST(ConfigDocument, RegionGroups) {
  auto inputs = bare();
  // HK 01 and Tokyo JP 02 are each matched to a region by name, while Berlin matches none and so
  // appears only among the plain nodes.
  inputs.nodes = {node("HK 01"), node("Tokyo JP 02"), node("Berlin")};
  inputs.chainProxies = {Json{{"name", "C"}, {"server", "10.0.0.1"}, {"port", 1080}, {"detour", "日本优选"}},
                         Json{{"name", "D"}, {"server", "10.0.0.1"}, {"port", 1081}, {"detour", "台湾优选"}}};
  Json doc = Probe::document(inputs);
  EXPECT_EQ(tagsOf(doc["outbounds"]), (std::vector<std::string>{"节点选择", "自动选择（推荐）", "香港优选", "日本优选", "C", "D",
                                                                "HK 01", "Tokyo JP 02", "Berlin", "direct", "block"}));
  // The selector's order differs from that of the outbounds: here the chains come before the
  // region groups, there they come after them.
  EXPECT_EQ(tagsOf((*outboundByTag(doc, "节点选择"))["outbounds"]),
            (std::vector<std::string>{"自动选择（推荐）", "C", "D", "香港优选", "日本优选", "HK 01", "Tokyo JP 02", "Berlin"}));
  EXPECT_EQ(tagsOf((*outboundByTag(doc, "香港优选"))["outbounds"]), (std::vector<std::string>{"HK 01"}));
  EXPECT_EQ(tagsOf((*outboundByTag(doc, "日本优选"))["outbounds"]), (std::vector<std::string>{"Tokyo JP 02"}));
  EXPECT_EQ((*outboundByTag(doc, "香港优选"))["interrupt_exist_connections"], false);
  EXPECT_EQ((*outboundByTag(doc, "自动选择（推荐）"))["interrupt_exist_connections"], true);
  EXPECT_EQ((*outboundByTag(doc, "C"))["detour"], "日本优选");
  // A region group with no member is not written, so it is no detour either.
  EXPECT_EQ((*outboundByTag(doc, "D"))["detour"], "自动选择（推荐）");

  // Switching the groups off removes them from the outbounds and from the selector, but keeps the
  // nodes. C's detour, valid a moment ago, now names nothing and falls back like D's.
  inputs.showRegionGroups = false;
  doc = Probe::document(inputs);
  EXPECT_EQ(outboundByTag(doc, "香港优选"), nullptr);
  EXPECT_EQ(tagsOf((*outboundByTag(doc, "节点选择"))["outbounds"]),
            (std::vector<std::string>{"自动选择（推荐）", "C", "D", "HK 01", "Tokyo JP 02", "Berlin"}));
  EXPECT_EQ((*outboundByTag(doc, "C"))["detour"], "自动选择（推荐）");
}

TEST(ConfigDocument, InboundsExperimentalAndCachePath) {
  auto inputs = bare();
  Json doc = Probe::document(inputs);
  ASSERT_EQ(doc["inbounds"].size(), 1u);
  // Comparing the dump fixes the order of the members and the absence of extra ones, not just
  // their values.
  EXPECT_EQ(doc["inbounds"][0].dump(), R"({"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":12450})");
  EXPECT_EQ(doc["experimental"]["cache_file"]["path"], "/d/cache.db");
  EXPECT_EQ(doc["experimental"]["clash_api"].dump(), R"({"external_controller":"127.0.0.1:12440","secret":"s3cret"})");

  inputs.allowLan = true;
  inputs.tun = true;
  inputs.cacheFilePath = "/elsewhere/c.db";
  doc = Probe::document(inputs);
  // An assertion rather than an expectation, because the next lines index both inbounds. The tun
  // inbound is put first, which moves the mixed one from index 0 to index 1.
  ASSERT_EQ(doc["inbounds"].size(), 2u);
  EXPECT_EQ(doc["inbounds"][0]["type"], "tun");
  EXPECT_EQ(doc["inbounds"][1]["listen"], "0.0.0.0");
  // The control API stays on loopback even when the LAN may use the mixed port.
  EXPECT_EQ(doc["experimental"]["clash_api"]["external_controller"], "127.0.0.1:12440");
  EXPECT_EQ(doc["experimental"]["cache_file"]["path"], "/elsewhere/c.db");
}

TEST(ConfigDocument, DnsAndRouteFollowTun) {
  auto inputs = bare();
  inputs.nodes = {node("A")};
  // A path with a doubled slash and a parent step shows that the directory is joined as text: the
  // file name is appended after one slash and nothing is normalised.
  inputs.dataDir = "/x//y/../z";
  Json off = Probe::document(inputs);
  EXPECT_EQ(off["dns"]["servers"].size(), 10u);
  EXPECT_EQ(off["dns"]["rules"].size(), 2u);
  // With tun off the key is absent, not false.
  EXPECT_FALSE(off["route"].contains("auto_detect_interface"));
  EXPECT_EQ(off["route"]["rules"][0].dump(), R"({"ip_is_private":true,"outbound":"direct"})");
  EXPECT_EQ(off["route"]["rule_set"][0]["path"], "/x//y/../z/geoip-cn.srs");
  EXPECT_EQ(off["route"]["rule_set"][1]["path"], "/x//y/../z/geosite-cn.srs");

  inputs.tun = true;
  Json on = Probe::document(inputs);
  EXPECT_EQ(on["dns"]["servers"].size(), 11u);
  EXPECT_EQ(on["dns"]["servers"].back()["tag"], "dns-fakeip");
  EXPECT_EQ(on["dns"]["rules"].size(), 5u);
  EXPECT_EQ(on["route"]["auto_detect_interface"], true);
  // These three rules go to the front only with tun on. Sniffing has to precede the DNS rule,
  // which matches on the protocol that sniffing detects.
  EXPECT_EQ(on["route"]["rules"][0].dump(), R"({"action":"sniff"})");
  EXPECT_EQ(on["route"]["rules"][1].dump(), R"({"protocol":"dns","action":"hijack-dns"})");
  EXPECT_EQ(on["route"]["rules"][2].dump(), R"({"ip_cidr":["198.18.0.0/15"],"outbound":"节点选择"})");
  std::vector<std::string> routeKeys;
  for (auto it = on["route"].begin(); it != on["route"].end(); ++it) routeKeys.push_back(it.key());
  EXPECT_EQ(routeKeys, (std::vector<std::string>{"final", "auto_detect_interface", "default_domain_resolver", "rules",
                                                 "rule_set"}));
}

TEST(ConfigDocument, UserRulesStandBetweenPrivateAndGlobalRules) {
  auto inputs = bare();
  inputs.nodes = {node("A")};
  inputs.routingRules = {Json{{"type", "domain"}, {"value", "a.example"}, {"outbound", "block"}},
                         Json{{"type", "ip_cidr"}, {"value", "10.1.0.0/16"}, {"outbound", "proxy"}}};
  // Taken by value, since the document is a temporary that ends with this statement.
  Json rules = Probe::document(inputs)["route"]["rules"];
  EXPECT_EQ(rules[0]["ip_is_private"], true);
  // User entries are translated, not copied: the single value becomes a list, block turns into a
  // reject action, and proxy below turns into the selector's tag.
  EXPECT_EQ(rules[1].dump(), R"({"domain":["a.example"],"action":"reject"})");
  EXPECT_EQ(rules[2].dump(), R"({"ip_cidr":["10.1.0.0/16"],"outbound":"节点选择"})");
  EXPECT_EQ(rules[3].dump(), R"({"clash_mode":"global","outbound":"节点选择"})");
}

TEST(ConfigDocument, NodeNamedLikeAReservedTagStillChecksClean) {
  auto inputs = bare();
  // The first three names collide with tags the document uses itself, and the last two with each
  // other. The fixed tags and the first HK stay as they are; the others get a numbered suffix.
  inputs.nodes = {node("direct"), node("节点选择"), node("香港优选"), node("HK"), node("HK")};
  const std::string text = SingboxConfigBuilder::buildConfigForNodes(inputs);
  EXPECT_EQ(standin::ConfigCheck::checkText(text, "config.json"), std::nullopt);
  Json doc = Json::parse(text);
  EXPECT_NE(outboundByTag(doc, "direct (2)"), nullptr);
  // Group members must carry the renamed tags. The bare 香港优选 would make the group list itself
  // instead of the node of that name.
  EXPECT_EQ(tagsOf((*outboundByTag(doc, "香港优选"))["outbounds"]),
            (std::vector<std::string>{"香港优选 (2)", "HK", "HK (2)"}));
}
