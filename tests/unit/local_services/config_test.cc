/*
 * Checks how stored settings become a ConfigMap: chosen keys are unscrambled, damaged values are
 * kept as stored, and switches are read from the result. One helper scrambles values with a table
 * of this test, others load a fixture deployment that brings its own table. The last test covers
 * the remote configuration, which is kept between calls and changed by each update that holds
 * keys.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/config.h"
#include "client/services/base64.h"

namespace client {
namespace {

const ScrambleTable kTable = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                              0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

// What the build's preparation does to a value: XOR with the table, base64, "~".
std::string scramble(const std::string& bytes, const ScrambleTable& table = kTable) {
  std::string out = bytes;
  // XOR undoes itself, so reading applies the same step with the same table, which starts again
  // after 16 bytes. "A" is 0x41, with 0x10 it becomes 0x51, and the stored value is "~UQ==".
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ table[i % 16]);
  return "~" + base64Encode(out);
}

TEST(Config, Deobfuscate) {
  // Longer than 16 bytes, so the table has to wrap, and with characters of several bytes, which
  // must come back as valid UTF-8.
  std::string url = "https://api.example/节点/with-a-long-path-beyond-sixteen-bytes";
  struct Case {
    std::string stored;
    std::string expected;
  } cases[] = {
      {scramble(url), url},
      {scramble(""), ""},
      {"https://plain.example", "https://plain.example"},  // no "~": as stored
      {"", ""},
      {"~not base64!", "~not base64!"},
      {"~QUJD=", "~QUJD="},                         // bad padding
      {scramble("\xC3\x28 broken"), scramble("\xC3\x28 broken")},  // bad UTF-8 after unscrambling
  };
  for (const auto& c : cases) {
    // A value that cannot be read comes back whole, with its "~", and nothing is thrown. "QUJD" is
    // already a complete base64 group, so the extra "=" is what breaks that case.
    EXPECT_EQ(_deobfuscate(c.stored, kTable), c.expected) << c.stored;
  }
}

TEST(Config, OnlyTheSevenKeysAreUnscrambled) {
  nlohmann::ordered_json stored = {
      {"oss_api_list", scramble("https://oss.example/a")},
      {"title", scramble("Name")},
      {"website_url", "https://www.example"},
      {"api_secret", "~%%"},
  };
  ConfigMap map = buildConfig(stored, kTable);
  // Both this value and the title are scrambled correctly, but the title is not among the keys to
  // unscramble and keeps its stored form.
  EXPECT_EQ(map["oss_api_list"], "https://oss.example/a");
  EXPECT_EQ(map["title"], scramble("Name"));
  EXPECT_EQ(map["website_url"], "https://www.example");
  EXPECT_EQ(map["api_secret"], "~%%");
  // A missing key has no value at all, which differs from a key stored with an empty text.
  EXPECT_EQ(map["missing"], std::nullopt);
  EXPECT_EQ(map.value("missing", "fallback"), "fallback");
}

TEST(Config, Switches) {
  // The default differs by key: show_region_groups is off only for the exact text "false", so
  // "False" and "no" leave it on, while use_dot_map needs the exact text "true".
  struct Case {
    const char* key;
    std::optional<std::string> value;
    bool on;
  } cases[] = {
      {"show_region_groups", "true", true},   {"show_region_groups", "false", false},
      {"show_region_groups", "False", true},  {"show_region_groups", "no", true},
      {"show_region_groups", std::nullopt, true},
      {"use_dot_map", "true", true},          {"use_dot_map", "TRUE", false},
      {"use_dot_map", "1", false},            {"show_debug_log", std::nullopt, false},
      {"api_encrypt", "true", true},          {"allow_create_ticket", "false", false},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> entries;
    // A case without a value leaves the key out of the map instead of storing an empty text.
    if (c.value) entries.emplace_back(c.key, *c.value);
    EXPECT_EQ(ConfigMap(entries).switchOn(c.key), c.on) << c.key << "=" << c.value.value_or("(none)");
  }
  // Encryption needs both the switch and a secret that is not empty.
  EXPECT_FALSE(ConfigMap({{"api_encrypt", "true"}, {"api_secret", ""}}).encryptsApiBodies());
  EXPECT_TRUE(ConfigMap({{"api_encrypt", "true"}, {"api_secret", "s"}}).encryptsApiBodies());
  EXPECT_FALSE(ConfigMap({{"api_encrypt", "false"}, {"api_secret", "s"}}).encryptsApiBodies());
}

// A deployment file of the sample's shape, kept as a fixture: the tree under test may be built
// with any deployment (the demo's points everything at a loopback panel).
nlohmann::ordered_json sampleDeployment() {
  std::ifstream in(std::string(CLIENT_SOURCE_DIR) + "/tests/fixtures/deployment/sample_config.json");
  // The ordered type keeps the keys as the file has them, which the order check depends on. If the
  // file cannot be opened, parse throws on the empty input and the test fails.
  return nlohmann::ordered_json::parse(in);
}

ScrambleTable tableOf(const std::string& hex) {
  ScrambleTable table{};
  // Two hex digits make one byte: "1021" gives 0x10 and 0x21. A text that ends before the
  // sixteenth byte makes substr or stoi throw.
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return table;
}

TEST(Config, TheBuildsMapHasTheTwentyOneKeysInOrder) {
  const char* keys[] = {"dns_api_list", "oss_api_list", "fallback_api", "title", "theme",
                        "crisp_id", "ua", "sub_suffix", "show_region_groups", "api_secret",
                        "update_url", "show_traffic_log", "api_prefix", "show_ticket",
                        "allow_create_ticket", "backend_type", "show_debug_log", "use_dot_map",
                        "node_filter", "api_encrypt", "website_url"};
  const auto deployment = sampleDeployment();
  const ConfigMap sample =
      buildConfig(deployment.at("config"), tableOf(deployment.at("secrets").at("config_scramble_table")));
  // Whichever deployment this tree was built with, its map has the keys in that order.
  for (const ConfigMap* map : {&config(), &sample}) {
    std::vector<std::string> names;
    for (const auto& entry : map->entries()) names.push_back(entry.first);
    EXPECT_EQ(names, std::vector<std::string>(std::begin(keys), std::end(keys)));
  }
  EXPECT_EQ(sample["dns_api_list"], "");
  EXPECT_EQ(sample["node_filter"], "剩余流量|距离下次重置|套餐到期");
  // The scrambled sample values unscramble with the deployment's table.
  EXPECT_EQ(sample["fallback_api"], "https://api.tallowbird.example");
  for (const char* key : {"oss_api_list", "crisp_id", "api_secret"}) {
    auto value = sample[key];
    ASSERT_TRUE(value) << key;
    // A leading "~" would mean that unscrambling failed and the stored text was kept.
    EXPECT_FALSE(value->empty() || (*value)[0] == '~') << key;
  }
  EXPECT_FALSE(sample.encryptsApiBodies());
}

TEST(Config, RemoteConfigMerges) {
  updateRemoteConfig({{"is_email_verify", 1}, {"email_whitelist_suffix", {"a.example"}}});
  // Neither an empty object nor a value that is not an object changes what is already there.
  updateRemoteConfig(nlohmann::json::object());
  updateRemoteConfig(nlohmann::json::array({1, 2}));
  EXPECT_EQ(remoteConfig().at("is_email_verify"), 1);
  updateRemoteConfig({{"is_email_verify", 0}, {"is_invite_force", 1}});
  EXPECT_EQ(remoteConfig().at("is_email_verify"), 0);
  EXPECT_EQ(remoteConfig().at("is_invite_force"), 1);
  // Absent from the later update and still present: an update replaces the keys it names and
  // leaves the others.
  EXPECT_EQ(remoteConfig().at("email_whitelist_suffix"), nlohmann::json({"a.example"}));
}

}  // namespace
}  // namespace client
