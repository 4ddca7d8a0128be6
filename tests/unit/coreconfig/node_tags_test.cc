#include <gtest/gtest.h>

#include <algorithm>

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

namespace {

// The fingerprint as the library writes it: each node's canonical form without its top-level
// rate, dumped, sorted in UTF-16 order and joined.
std::string libraryFingerprint(const NodeList& nodes) {
  std::vector<std::string> texts;
  for (const NodeRecord& record : nodes) {
    Json node = record.toJson();
    node.erase("rate");
    texts.push_back(NodeTags::canonical(node).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  std::sort(texts.begin(), texts.end(), client::json_text::lessUtf16);
  std::string joined;
  for (const auto& text : texts) joined += (joined.empty() ? "" : "\n") + text;
  return joined;
}

}  // namespace

// Texts are written as they stand only where the library's escaping would leave them so; the
// rest (quotes, controls, broken UTF-8) must come out escaped or replaced exactly as it does.
TEST(NodeTags, FingerprintWritesTextsAndNumbersAsTheLibraryDoes) {
  struct Case {
    Json value;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"日本 01 🇯🇵", "\"日本 01 🇯🇵\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\nline", "\"tab\\there\\nline\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
      {"cut \xE6\x97", "\"cut \xEF\xBF\xBD\""},
      {0, "0"},
      {-42, "-42"},
      {std::uint64_t{18446744073709551615ull}, "18446744073709551615"},
      {std::int64_t{-9223372036854775807ll - 1}, "-9223372036854775808"},
      {1.5, "1.5"},
      {true, "true"},
      {false, "false"},
      {nullptr, "null"},
      {Json::array({1, "x", nullptr}), "[1,\"x\",null]"},
      {Json::array({"h2", "a\"b"}), "[\"h2\",\"a\\\"b\"]"},
      {Json::array(), "[]"},
      {Json::object(), "{}"},
  };
  for (const auto& c : cases) {
    NodeList nodes{NodeRecord{{"v", c.value}}};
    EXPECT_EQ(NodeTags::nodesFingerprint(nodes), "{\"v\":" + c.written + "}") << c.value.dump();
    EXPECT_EQ(NodeTags::nodesFingerprint(nodes), libraryFingerprint(nodes)) << c.value.dump();
    // The same value as an option of a record of the parsers' shape, which is kept flat.
    NodeList flat{NodeRecord{{"protocol", "p"}, {"name", "n"}, {"address", "a"}, {"port", 1}, {"rawConfig", {{"v", c.value}}}}};
    ASSERT_EQ(flat[0].asJson(), nullptr);
    EXPECT_EQ(NodeTags::nodesFingerprint(flat),
              R"({"address":"a","name":"n","port":1,"protocol":"p","rawConfig":{"v":)" + c.written + "}}")
        << c.value.dump();
  }
  // Keys that need escaping, and keys beyond ASCII that sort apart from their bytes.
  NodeList keyed{NodeRecord{{"q\"k", 1}, {"\xEF\xBD\x9E", 2}, {"\xF0\x9F\x98\x80", 3}, {"\x02", 4}, {"bad\xC3", 5}}};
  EXPECT_EQ(NodeTags::nodesFingerprint(keyed), libraryFingerprint(keyed));
}

// Member orders are reused across objects with the same keys: objects that share some keys,
// hold them in another order, carry a rate at another place, or nest other shapes must each
// still be sorted as their own keys say; so must lists of more shapes than are remembered.
TEST(NodeTags, FingerprintOrdersEveryShapeOfObjectByItsOwnKeys) {
  NodeList nodes = {
      NodeRecord{{"name", "a"}, {"port", 1}, {"rawConfig", {{"sni", "x"}, {"fp", "f"}}}},
      NodeRecord{{"port", 2}, {"name", "b"}, {"rawConfig", {{"fp", "f"}, {"sni", "x"}}}},
      NodeRecord{{"rate", 2}, {"name", "c"}, {"port", 3}, {"rawConfig", {{"sni", "x"}, {"fp", "f"}}}},
      NodeRecord{{"name", "d"}, {"rate", "1"}, {"port", 4}, {"rawConfig", {{"sni", "x"}, {"alpn", {"h2"}}}}},
      NodeRecord{{"name", "e"}, {"port", 5}, {"rawConfig", {{"sni", {{"z", 1}, {"a", {{"y", 1}, {"b", 2}}}}}}}},
      NodeRecord{{"name", "f"}, {"port", 6}, {"rate", 1}},
      NodeRecord{{"name", "g"}, {"port", 7}, {"rawConfig", {{"rate", 1}, {"fp", "f"}}}},
      NodeRecord{{"\xF0\x9F\x98\x80", 1}, {"\xEF\xBD\x9E", 2}, {"a", 3}},
      NodeRecord{{"\xEF\xBD\x9E", 1}, {"\xF0\x9F\x98\x80", 2}, {"a", 3}},
      // Records of the parsers' shape, kept flat, whose options share keys with the others'.
      NodeRecord{{"protocol", "p"}, {"name", "h"}, {"address", "a"}, {"port", 8}, {"rawConfig", {{"sni", "x"}, {"fp", "f"}}}},
      NodeRecord{{"protocol", "p"}, {"name", "i"}, {"address", "a"}, {"port", 9}, {"uuid", "u"},
                 {"rawConfig", {{"fp", "f"}, {"rate", 1}, {"sni", "x"}}}, {"rate", 3}},
      NodeRecord{{"protocol", "p"}, {"name", "j"}, {"address", "a"}, {"port", 9}, {"rawConfig", {{"fp", "f"}, {"sni", "x"}}}},
  };
  for (int i = 0; i < 40; ++i) {
    NodeRecord many{{"name", "m" + std::to_string(i)}};
    for (int k = 0; k <= i % 7; ++k) many["k" + std::to_string((i * 7 + k) % 11)] = k;
    nodes.push_back(many);
  }
  EXPECT_EQ(NodeTags::nodesFingerprint(nodes), libraryFingerprint(nodes));
}

// The sort decides most pairs by the eight bytes after the start all texts share; wherever
// that window cannot decide (a text ends in it, the bytes that differ are not ASCII, the
// windows are equal) the order must still be lessUtf16's.
TEST(NodeTags, SortingLongListsKeepsTheUtf16Order) {
  const std::vector<std::vector<std::string>> lists = {
      {"{\"address\":\"b\"}", "{\"address\":\"a\"}", "{\"address\":\"ab\"}", "{\"address\":\"a\"}"},
      {"x\xEF\xBD\x9E", "x\xF0\x9F\x98\x80", "xa", "x"},
      {"same-start-12345678-b", "same-start-12345678-a", "same-start-12345678", "same-start-1234567"},
      {"p\xE4\xB8\xAD", "p\xE4\xB8\x80", "p\xE4\xB8", "p\xE4" "A", "p\xE4" "B", "p\xFF", "p\xEF\xBF\xBD"},
      {"", "a", "", "b"},
      {"only"},
      {"k\xC3\xA9t", "k\xC3\xA9", "ket", "k\xC3\xA9tz", "kz"},
  };
  for (const auto& list : lists) {
    std::vector<std::string_view> fast(list.begin(), list.end());
    std::vector<std::string_view> expected = fast;
    client::json_text::sortUtf16(fast);
    std::stable_sort(expected.begin(), expected.end(), client::json_text::lessUtf16);
    EXPECT_EQ(fast, expected) << testing::PrintToString(list);
  }
}

// The word search stands in for GRegex's caseless match: wherever the two could part (case
// folds beyond ASCII, broken UTF-8, NUL bytes, words at the edges, several regions in one
// tag) it must give GRegex's answer for every row.
TEST(NodeTags, RegionWordSearchAgreesWithTheRegularExpressions) {
  struct Case {
    std::string tag;
    unsigned rows;  // bit i for row i: 香港 台湾 日本 美国 新加坡
  };
  const std::vector<Case> cases = {
      {"HK 01", 0b00001},
      {"hong kong", 0b00001},
      {"H\xE2\x84\xAA", 0b00001},              // KELVIN SIGN folds to k
      {"U\xC5\xBF", 0b01000},                  // LONG S folds to s
      {"\xC5\xBFingapore", 0b10000},
      {"S\xC4\xB0NGAPORE", 0b00000},           // dotted capital I is no i here
      {"UNITED STATES", 0b01000},
      {"United  States", 0b00000},
      {"日本 Tokyo", 0b00100},
      {"🇸🇬 狮城 01", 0b10000},
      {"獅城", 0b10000},
      {"台北 Taipei", 0b00010},
      {"HK-JP-US-SG-TW", 0b11111},
      {"香港", 0b00001},
      {"japan", 0b00100},
      {"JAPAN", 0b00100},
      {"Germany", 0b00000},
      {"", 0b00000},
      {std::string("a\0hk", 4), 0b00001},
      {"\xE9\xA6\x99\xE6\xB8\xAF hk", 0b00001},
      {"ｈｋ", 0b00000},                      // full-width letters are other characters
      {"\xFF HK", 0b00001},
      {"h\xFFk", 0b00000},
      {"\xE6\xB8 US", 0b01000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NodeTags::regionMatches(c.tag), c.rows) << testing::PrintToString(c.tag);
    for (std::size_t row = 0; row < client::regionGroupPatterns.size(); ++row) {
      EXPECT_EQ(NodeTags::matchesRegion(row, c.tag), NodeTags::matchesRegionByRegex(row, c.tag))
          << testing::PrintToString(c.tag) << " row " << row;
    }
  }
}
