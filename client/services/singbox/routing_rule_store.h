#pragma once
// The user's routing rules, kept whole as one JSON array under prefkeys::customRoutingRules.
#include <optional>
#include <string>
#include <vector>

#include "client/models/routing_rule.h"
#include "platform/async/task.h"

namespace client {

class RoutingRuleStore {
 public:
  static async::Task<std::vector<RoutingRule>> load();
  // Completes when the preference store has taken the whole list.
  static async::Task<void> save(std::vector<RoutingRule> rules);
  // The enabled rules as maps, in stored order.
  static async::Task<std::vector<nlohmann::ordered_json>> loadForConfig();

  static std::vector<RoutingRule> decode(const std::optional<std::string>& stored);
  static std::string encode(const std::vector<RoutingRule>& rules);
};

}  // namespace client
