#pragma once
// Reading a server record of the XBoard panel kind, whose protocol fields all sit in its
// "protocol_settings" object.
#include <optional>
#include <string>

#include "client/services/singbox/protocols/proto_utils.h"

namespace client {

class XboardHelpers {
 public:
  static nlohmann::ordered_json settings(const PanelServerRecord& record);
  static std::optional<std::string> fingerprint(const nlohmann::ordered_json* value);

  // The record's own password when it has one, else the user's uuid.
  static std::string credential(const std::string& uuid, const PanelServerRecord& record);
  // The text of a value, a list being joined with ",".
  static std::string joined(const nlohmann::ordered_json& value);
  // The query keys path, host and serviceName of the vless and trojan links for the transport
  // net; kcp (vless only) carries its seed in path.
  static void transportQuery(const PanelServerRecord& record, const nlohmann::ordered_json& ns,
                             const std::string& net, bool withKcp, nlohmann::ordered_json& query);
  // ns "host", else the record's host, else empty: the host of httpupgrade and xhttp.
  static std::string upgradeHost(const PanelServerRecord& record, const nlohmann::ordered_json& ns);
};

}  // namespace client
