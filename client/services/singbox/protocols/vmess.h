#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "client/services/singbox/protocols/proto_utils.h"

namespace client {

class Vmess {
 public:
  // Reads the base64 JSON form only.
  static std::optional<NodeRecord> parseUri(std::string_view link);
  static std::string buildUri(const std::string& uuid, const PanelServerRecord& record);
  static std::string _buildUriV2Board(const std::string& uuid, const PanelServerRecord& record);
  static std::string _buildUriXboard(const std::string& uuid, const PanelServerRecord& record);

  // The body as the depth-limited JSON parse reads it, for the form nearly every link has: one
  // object of at most 24 members, texts without escapes, unsigned integers, booleans and nulls,
  // each key once. None for anything else, which that parse then reads or refuses. The text is
  // valid UTF-8.
  static std::optional<nlohmann::ordered_json> _flatBody(std::string_view text);
};

}  // namespace client
