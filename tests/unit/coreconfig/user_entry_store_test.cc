// The stores of routing rules and chain proxies in the preference file: whole lists in, whole
// lists out; the chain-proxy list encrypted, an older plain value still read.
#include <gtest/gtest.h>

#include "client/services/crypto_helper.h"
#include "client/services/singbox/chain_proxy_store.h"
#include "client/services/singbox/routing_rule_store.h"
#include "client/services/singbox/singbox_config_builder.h"
#include "platform/async/run.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"
#include "tests/unit/coreconfig/config_inputs.h"

using client::ChainProxy;
using client::ChainProxyStore;
using client::RoutingRule;
using client::RoutingRuleStore;
using coreconfig_test::Json;

namespace {

// Gives each test its own preference file. The two helpers go around the stores under test, so a
// test can plant raw text or look at exactly what was written.
class UserEntryStore : public testing::Test {
 protected:
  // Waits for the asynchronous write to finish, so that a load right after it sees the new value.
  void store(const char* key, const std::string& value) { async::blockOn(prefs.setString(key, value)); }
  // A missing key and an empty value both come back as "".
  std::string stored(const char* key) const { return prefs.getString(key).value_or(""); }

  prefs::Store prefs{test_env::freshPrefsFile()};
};

}  // namespace

TEST_F(UserEntryStore, RoutingRulesRoundTripAndOnlyEnabledOnesReachTheConfiguration) {
  // One rule that can be used, one enabled rule of a type the builder does not support, and one
  // that is switched off: each drops out at a different stage, or not at all.
  std::vector<RoutingRule> rules{{"domain", "a.example", "mine", "direct", true},
                                 {"geosite", "cn", "", "proxy", true},
                                 {"domain_suffix", "b.example", "", "block", false}};
  async::blockOn(RoutingRuleStore::save(prefs, rules));
  EXPECT_EQ(stored("custom_routing_rules"),
            R"([{"type":"domain","value":"a.example","comment":"mine","outbound":"direct","enabled":true},)"
            R"({"type":"geosite","value":"cn","comment":"","outbound":"proxy","enabled":true},)"
            R"({"type":"domain_suffix","value":"b.example","comment":"","outbound":"block","enabled":false}])");
  EXPECT_EQ(async::blockOn(RoutingRuleStore::load(prefs)), rules);
  // Loading for the configuration filters on the enabled flag alone, so the geosite rule is still
  // among the two; the builder is what drops it.
  auto forConfig = async::blockOn(RoutingRuleStore::loadForConfig(prefs));
  ASSERT_EQ(forConfig.size(), 2u);

  // The unsupported type stays stored but never reaches the route rules.
  auto inputs = coreconfig_test::sampleInputs();
  inputs.routingRules = forConfig;
  Json route = Json::parse(client::SingboxConfigBuilder::buildConfigForNodes(inputs))["route"]["rules"];
  // The user's rule sits at index 1, ahead of the global mode rule at index 2. Had the geosite
  // rule been written too, the global rule would have moved to index 3.
  EXPECT_EQ(route[1].dump(), R"({"domain":["a.example"],"outbound":"direct"})");
  EXPECT_EQ(route[2]["clash_mode"], "global");
  EXPECT_EQ(async::blockOn(RoutingRuleStore::load(prefs)).size(), 3u);
}

TEST_F(UserEntryStore, StoredTextThatIsNotAListReadsAsEmpty) {
  // Covers empty text, broken JSON, an object instead of a list, a list without a single object,
  // and bytes that are not UTF-8. None of them may throw.
  for (std::string text : {"", "not json", "{\"type\":\"domain\"}", "[1, \"x\", null]", "\xff\xfe"}) {
    store("custom_routing_rules", text);
    EXPECT_TRUE(async::blockOn(RoutingRuleStore::load(prefs)).empty()) << text;
  }
  // Elements that are not objects are skipped one by one, so the good rule between them survives
  // and gets its defaults.
  store("custom_routing_rules", R"([1, {"type":"ip_cidr","value":"10.0.0.0/8"}, "x"])");
  EXPECT_EQ(async::blockOn(RoutingRuleStore::load(prefs)), (std::vector<RoutingRule>{{"ip_cidr", "10.0.0.0/8", "", "proxy", true}}));
  // Every entry switched off: nothing for the configuration.
  store("custom_routing_rules", R"([{"type":"domain","value":"x","enabled":false}])");
  EXPECT_TRUE(async::blockOn(RoutingRuleStore::loadForConfig(prefs)).empty());
}

TEST_F(UserEntryStore, ChainProxiesAreStoredEncryptedAndInvalidOnesStayStored) {
  // "Broken" is enabled but has port 0, and "Off" has a good port but is disabled, so the two are
  // dropped in different places.
  std::vector<ChainProxy> proxies{{"Office", "socks", "10.0.0.2", 1080, "user", "hunter2", "HK 01", true},
                                  {"Broken", "http", "10.0.0.3", 0, "", "", "自动选择（推荐）", true},
                                  {"Off", "http", "10.0.0.4", 8080, "", "", "自动选择（推荐）", false}};
  async::blockOn(ChainProxyStore::save(prefs, proxies));
  const std::string value = stored("custom_chain_proxies");
  // The prefix "f1:" tells an encrypted value from plain JSON when the list is read back.
  EXPECT_EQ(value.rfind("f1:", 0), 0u);
  EXPECT_EQ(value.find("hunter2"), std::string::npos);
  EXPECT_EQ(async::blockOn(ChainProxyStore::load(prefs)), proxies);

  auto inputs = coreconfig_test::sampleInputs();
  inputs.chainProxies = async::blockOn(ChainProxyStore::loadForConfig(prefs));
  // Only "Off" is gone at this point. "Broken" still reaches the builder, which leaves it out
  // because of its port.
  ASSERT_EQ(inputs.chainProxies.size(), 2u);
  Json doc = Json::parse(client::SingboxConfigBuilder::buildConfigForNodes(inputs));
  std::vector<std::string> tags;
  for (const auto& outbound : doc["outbounds"]) tags.push_back(outbound["tag"]);
  EXPECT_NE(std::find(tags.begin(), tags.end(), "Office"), tags.end());
  EXPECT_EQ(std::find(tags.begin(), tags.end(), "Broken"), tags.end());
  EXPECT_EQ(async::blockOn(ChainProxyStore::load(prefs)).size(), 3u);
}

TEST_F(UserEntryStore, ChainProxiesLeftInPlainTextAreStillRead) {
  // Without the prefix the value is parsed as plain JSON, with the same lenient reading: the port
  // text "1080" becomes a number and the absent type becomes "socks".
  store("custom_chain_proxies", R"([{"name":"Legacy","server":"h","port":"1080","password":"p"}])");
  EXPECT_EQ(async::blockOn(ChainProxyStore::load(prefs)),
            (std::vector<ChainProxy>{{"Legacy", "socks", "h", 1080, "", "p", "自动选择（推荐）", true}}));
  // The prefix commits the reader to decryption, so a value that cannot be decoded gives an empty
  // list and not an exception.
  store("custom_chain_proxies", "f1:not-base64!");
  EXPECT_TRUE(async::blockOn(ChainProxyStore::load(prefs)).empty());
  // These 24 characters are well-formed base64 for 18 bytes, so decoding succeeds and the failure
  // comes at a later step; that too must read as empty.
  store("custom_chain_proxies", "f1:" + std::string(24, 'A'));
  EXPECT_TRUE(async::blockOn(ChainProxyStore::load(prefs)).empty());
}
