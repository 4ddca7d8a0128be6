#pragma once
// A SOCKS or HTTP proxy of the user's own, reached through one of the nodes or groups.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "client/services/singbox/node_tags.h"

namespace client {

struct ChainProxy {
  // The outbound tag of the chain proxy.
  std::string name;
  // "socks" or "http".
  std::string type = "socks";
  std::string server;
  std::int64_t port = 0;
  std::string username;
  std::string password;
  // A node tag, a region group or the automatic group.
  std::string detour = std::string(outbound_tag::autoSelect);
  bool enabled = true;

  static ChainProxy fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;

  bool operator==(const ChainProxy&) const = default;
};

}  // namespace client
