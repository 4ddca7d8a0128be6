/*
 * Declares static conversions between node links and records: a link becomes a NodeRecord, and a
 * uuid with a panel's server record becomes a link.
 */
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/services/singbox/protocols/proto_utils.h"

namespace client {

class Hysteria2 {
 public:
  // Reads "hysteria2://" and "hy2://" links.
  static std::optional<NodeRecord> parseUri(std::string_view link);
  // Empty when a record yields no link, so callers must check the result before using it.
  static std::optional<std::string> buildUri(const std::string& uuid,
                                             const PanelServerRecord& record);
  static std::optional<std::string> _buildUriV2Board(const std::string& uuid,
                                                     const PanelServerRecord& record);
  static std::string _buildUriXboard(const std::string& uuid, const PanelServerRecord& record);

  // The port-hopping text of a node ("443", "20000-30000,40000") as "first:last" ranges.
  static std::vector<std::string> serverPortRanges(const nlohmann::ordered_json& value);

 private:
  // Bounds are 64-bit, so the type itself does not hold them to 1-65535.
  static std::vector<std::pair<std::int64_t, std::int64_t>> _portRanges(const std::string& text);
};

}  // namespace client
