#include "client/services/singbox/routing_rule_store.h"

#include "client/services/pref_keys.h"
#include "client/services/singbox/user_entry_codec.h"
#include "platform/prefs/prefs.h"

namespace client {

std::vector<RoutingRule> RoutingRuleStore::decode(const std::optional<std::string>& stored) {
  return user_entry_codec::decode<RoutingRule>(stored);
}

std::string RoutingRuleStore::encode(const std::vector<RoutingRule>& rules) { return user_entry_codec::encode(rules); }

async::Task<std::vector<RoutingRule>> RoutingRuleStore::load(prefs::Store& prefs) {
  co_return decode(prefs.find(prefkeys::customRoutingRules));
}

async::Task<void> RoutingRuleStore::save(prefs::Store& prefs, std::vector<RoutingRule> rules) {
  std::string text = encode(rules);
  co_await prefs.set(prefkeys::customRoutingRules, text);
}

async::Task<std::vector<nlohmann::ordered_json>> RoutingRuleStore::loadForConfig(prefs::Store& prefs) {
  std::vector<RoutingRule> rules = co_await load(prefs);
  co_return user_entry_codec::enabledMaps(rules);
}

}  // namespace client
