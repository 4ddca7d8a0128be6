#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "client/services/singbox/protocols/proto_utils.h"

namespace client {

class Shadowsocks {
 public:
  // Reads the three forms: plain SIP002 user information, base64 user information, and the
  // whole link body in base64.
  static std::optional<NodeRecord> parseUri(std::string_view link);
  static std::string buildUri(const std::string& uuid, const PanelServerRecord& record);
  static std::string _buildUriV2Board(const std::string& uuid, const PanelServerRecord& record);
  static std::string _buildUriXboard(const std::string& uuid, const PanelServerRecord& record);

  // The user's password for the cipher: the uuid itself, or for the 2022 ciphers the server key
  // and user key joined with ":".
  static std::string derivePassword(const std::string& cipher, const std::string& uuid,
                                    const nlohmann::ordered_json& createdAt);
};

}  // namespace client
