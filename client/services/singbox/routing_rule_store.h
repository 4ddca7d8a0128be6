#pragma once
// The user's routing rules, kept whole as one JSON array under prefkeys::customRoutingRules in
// the preference store each call is given.
#include <optional>
#include <string>
#include <vector>

#include "client/models/routing_rule.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

class RoutingRuleStore {
 public:
  static async::Task<std::vector<RoutingRule>> load(prefs::Store& prefs);
  // Completes when the preference store has taken the whole list.
  static async::Task<void> save(prefs::Store& prefs, std::vector<RoutingRule> rules);
  // The enabled rules as maps, in stored order.
  static async::Task<std::vector<nlohmann::ordered_json>> loadForConfig(prefs::Store& prefs);

  static std::vector<RoutingRule> decode(const std::optional<std::string>& stored);
  static std::string encode(const std::vector<RoutingRule>& rules);
};

}  // namespace client
