#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "client/services/singbox/protocols/proto_utils.h"

namespace client {

class Trojan {
 public:
  static std::optional<NodeRecord> parseUri(std::string_view link);
  static std::string buildUri(const std::string& uuid, const PanelServerRecord& record);
  static std::string _buildUriV2Board(const std::string& uuid, const PanelServerRecord& record);
  static std::string _buildUriXboard(const std::string& uuid, const PanelServerRecord& record);
};

}  // namespace client
