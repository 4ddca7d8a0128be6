#pragma once
// A routing rule of the user's own: matching traffic goes through the proxy, direct or to a
// block. Edited in place by the settings editor and saved whole as a list.
#include <string>

#include <nlohmann/json.hpp>

namespace client {

struct RoutingRule {
  // "domain", "domain_suffix", "domain_keyword", "ip_cidr", "process_name" or "package_name";
  // anything else is kept but never reaches the configuration.
  std::string type;
  // Items separated by commas or line breaks.
  std::string value;
  std::string comment;
  // "proxy", "direct" or "block".
  std::string outbound = "proxy";
  bool enabled = true;

  static RoutingRule fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;

  bool operator==(const RoutingRule&) const = default;
};

}  // namespace client
