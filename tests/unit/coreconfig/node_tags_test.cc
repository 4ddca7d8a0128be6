#include <gtest/gtest.h>

#include "client/services/singbox/json_text.h"
#include "client/services/singbox/node_tags.h"

using client::NodeList;
using client::NodeRecord;
using client::NodeTags;
using Json = nlohmann::ordered_json;

namespace {

NodeRecord named(const char* name) { return NodeRecord{{"name", name}}; }

}  // namespace

TEST(NodeTags, TagsAreUniqueTrimmedAndAvoidReservedNames) {
  struct Case {
    NodeList nodes;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{named(" HK 01 "), named("HK 01")}, {"HK 01", "HK 01 (2)"}},
      {{named("A"), named("A"), named("A (2)")}, {"A", "A (2)", "A (2) (2)"}},
      {{named("direct"), named("block")}, {"direct (2)", "block (2)"}},
      {{named("节点选择"), named("自动选择（推荐）")}, {"节点选择 (2)", "自动选择（推荐） (2)"}},
      // Region tags stay reserved even when the groups are hidden.
      {{named("香港优选"), named("新加坡优选")}, {"香港优选 (2)", "新加坡优选 (2)"}},
      {{NodeRecord{{"protocol", "vless"}, {"address", "203.0.113.7"}}}, {"VLESS-203.0.113.7-0"}},
      {{NodeRecord::object()}, {"PROXY--0"}},
      {{named("x"), named("y"), named("z"), NodeRecord{{"name", "  "}, {"protocol", "vmess"}, {"address", " 1.2.3.4 "}}},
       {"x", "y", "z", "VMESS-1.2.3.4-3"}},
      // Names that are not texts are written out; a null counts as missing.
      {{NodeRecord{{"name", 42}}, NodeRecord{{"name", nullptr}, {"protocol", "trojan"}}}, {"42", "TROJAN--1"}},
      // Base tags that collide after suffixing.
      {{named("B (2)"), named("B"), named("B")}, {"B (2)", "B", "B (3)"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NodeTags::nodeTags(c.nodes), c.expected) << Json(c.nodes).dump();
  }
}

TEST(NodeTags, FingerprintIgnoresOrderKeyOrderAndRates) {
  NodeRecord a{{"name", "a"}, {"port", 443}, {"rate", 1}, {"rawConfig", {{"sni", "x"}, {"fp", "chrome"}}}};
  NodeRecord aShuffled{{"rawConfig", {{"fp", "chrome"}, {"sni", "x"}}}, {"rate", "2.5"}, {"port", 443}, {"name", "a"}};
  NodeRecord b{{"name", "b"}, {"port", 8443}};
  EXPECT_EQ(NodeTags::nodesFingerprint({}), "");
  const std::string base = NodeTags::nodesFingerprint({a, b});
  EXPECT_EQ(NodeTags::nodesFingerprint({b, aShuffled}), base);
  NodeRecord bPort = b;
  bPort["port"] = 8444;
  EXPECT_NE(NodeTags::nodesFingerprint({a, bPort}), base);
  NodeRecord aRaw = a;
  aRaw["rawConfig"]["sni"] = "y";
  EXPECT_NE(NodeTags::nodesFingerprint({aRaw, b}), base);
  // Canonical compact texts, sorted, one per line.
  EXPECT_EQ(NodeTags::nodesFingerprint({b, named("a")}), "{\"name\":\"a\"}\n{\"name\":\"b\",\"port\":8443}");
}

TEST(NodeTags, CanonicalSortsKeysInUtf16Order) {
  // U+FF5E sorts after U+1F600 in UTF-16 although its UTF-8 bytes come first.
  Json value{{"\xEF\xBD\x9E", 1}, {"\xF0\x9F\x98\x80", 2}, {"b", {{"y", 1}, {"x", 2}}}, {"a", Json::array({{{"d", 1}, {"c", 2}}})}};
  EXPECT_EQ(NodeTags::canonical(value).dump(),
            "{\"a\":[{\"c\":2,\"d\":1}],\"b\":{\"x\":2,\"y\":1},\"\xF0\x9F\x98\x80\":2,\"\xEF\xBD\x9E\":1}");
}

// The order decides the fingerprint, so the shortcut over equal leading bytes must agree with
// the walk over code points wherever the texts part: at ASCII, inside a character, beyond the
// Basic Multilingual Plane and at broken or cut-off sequences (each counted as U+FFFD).
TEST(NodeTags, FingerprintOrderIsUtf16OrderWhereverTextsPart) {
  struct Case {
    std::string a, b;
    bool less;
  };
  const std::vector<Case> cases = {
      {"", "a", true},
      {"a", "", false},
      {"a", "a", false},
      {"a", "ab", true},
      {"ab", "a", false},
      {"{\"address\":\"n1\"}", "{\"address\":\"n2\"}", true},
      {"\xEF\xBD\x9E", "\xF0\x9F\x98\x80", false},
      {"x\xF0\x9F\x98\x80", "x\xEF\xBD\x9E", true},
      {"\xE4\xB8\xAD", "\xE4\xB8\x80", false},
      {"\xE4\xB8", "\xE4\xB8\xAD", false},
      {"\xE4\xB8\xAD", "\xE4\xB8", true},
      {"\xE4" "A", "\xE4" "B", true},
      {"\xFF", "\xEF\xBF\xBD", false},
      {"\xFF" "a", "\xEF\xBF\xBD" "b", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client::json_text::lessUtf16(c.a, c.b), c.less) << testing::PrintToString(c.a) << " < "
                                                              << testing::PrintToString(c.b);
  }
}

TEST(NodeTags, RateLabels) {
  struct Case {
    Json rate;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases = {
      {1, "1x"},          {1.5, "1.5x"},     {"0.80", "0.8x"},  {2.25, "2.25x"},   {10, "10x"},
      {0, "0x"},          {0.05, "0.05x"},   {" 1.50 ", "1.5x"}, {1.005, "1x"},     {100, "100x"},
      {"abc", std::nullopt}, {-1, std::nullopt}, {nullptr, std::nullopt}, {"", std::nullopt},
      {"1e400", std::nullopt}, {true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NodeTags::rateLabel(c.rate), c.label) << c.rate.dump();

  NodeList nodes{NodeRecord{{"name", "n"}, {"rate", 1}}, NodeRecord{{"name", "n"}, {"rate", 2}},
                 NodeRecord{{"name", "m"}}, NodeRecord{{"name", "k"}, {"rate", "x"}}};
  std::vector<std::pair<std::string, std::string>> expected{{"n", "1x"}, {"n (2)", "2x"}};
  EXPECT_EQ(NodeTags::nodeRateLabels(nodes), expected);
}

TEST(NodeTags, RegionPatternsMatchAnywhereIgnoringCase) {
  struct Case {
    const char* tag;
    std::vector<bool> regions;  // 香港 台湾 日本 美国 新加坡
  };
  const std::vector<Case> cases = {
      {"hk-01", {true, false, false, false, false}},
      {"Russia 01", {false, false, false, true, false}},
      {"Tokyo JP 02", {false, false, true, false, false}},
      {"🇸🇬 狮城 01", {false, false, false, false, true}},
      {"台北 Taipei", {false, true, false, false, false}},
      {"Germany", {false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < c.regions.size(); ++i)
      EXPECT_EQ(NodeTags::matchesRegion(i, c.tag), c.regions[i]) << c.tag << " row " << i;
  }
}
