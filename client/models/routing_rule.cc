/*
 * Converts a stored routing rule to the editable struct and back, member by member and under the
 * same five names in both directions.
 */
#include "client/models/routing_rule.h"

#include "client/services/singbox/json_text.h"

namespace client {

namespace jt = json_text;

RoutingRule RoutingRule::fromJson(const nlohmann::ordered_json& json) {
  RoutingRule rule;
  rule.type = jt::text(json, "type");
  rule.value = jt::text(json, "value");
  rule.comment = jt::text(json, "comment");
  std::string outbound = jt::text(json, "outbound");
  // The member itself is fetched because its text form alone does not tell a stored string from
  // another kind of value; "Proxy" or a missing member ends as "proxy".
  const auto* stored = jt::member(json, "outbound");
  rule.outbound = stored && stored->is_string() && (outbound == "proxy" || outbound == "direct" || outbound == "block")
                      ? outbound
                      : "proxy";
  rule.enabled = !jt::isFalse(jt::member(json, "enabled"));
  return rule;
}

nlohmann::ordered_json RoutingRule::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["type"] = type;
  json["value"] = value;
  json["comment"] = comment;
  json["outbound"] = outbound;
  json["enabled"] = enabled;
  return json;
}

}  // namespace client
