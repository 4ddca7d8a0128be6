#include "client/services/singbox/routing_rule_store.h"

#include "client/services/pref_keys.h"
#include "client/services/singbox/user_entry_codec.h"
#include "platform/prefs/prefs.h"

namespace client {

std::vector<RoutingRule> RoutingRuleStore::decode(const std::optional<std::string>& stored) {
  return user_entry_codec::decode<RoutingRule>(stored);
}

std::string RoutingRuleStore::encode(const std::vector<RoutingRule>& rules) { return user_entry_codec::encode(rules); }

async::Task<std::vector<RoutingRule>> RoutingRuleStore::load() {
  co_return decode(prefs::Store::instance().find(prefkeys::customRoutingRules));
}

async::Task<void> RoutingRuleStore::save(std::vector<RoutingRule> rules) {
  std::string text = encode(rules);
  co_await prefs::Store::instance().set(prefkeys::customRoutingRules, text);
}

async::Task<std::vector<nlohmann::ordered_json>> RoutingRuleStore::loadForConfig() {
  std::vector<RoutingRule> rules = co_await load();
  co_return user_entry_codec::enabledMaps(rules);
}

}  // namespace client
