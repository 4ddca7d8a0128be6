#pragma once
// What the proxy core refuses in one outbound that the client writes. The core judges the whole
// document at once, so a single node it would refuse stops every node: each node's outbound and
// each chain proxy is judged here first and, when it fails, left out of the document alone.
// The accepted values are the core's own.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace client {

class OutboundCheck {
 public:
  // The reason the core would refuse the outbound, or none. Names values, never credentials.
  static std::optional<std::string> problem(const nlohmann::ordered_json& outbound);

  // An IP address or a host name: what the core takes as a server.
  static bool isServerAddress(std::string_view text);
};

}  // namespace client
