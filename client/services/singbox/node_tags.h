#pragma once
// The names every node list agrees on: outbound tags, the list fingerprint, rate labels and
// the region groups. The configuration, the control API calls and the screens all rely on the
// same tags for the same list, so everything here is a pure function of its input.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/services/singbox/node_record.h"

namespace client {

// Outbound tags shared by the configuration, the control API calls and the screens.
namespace outbound_tag {
inline constexpr std::string_view selector = "节点选择";
inline constexpr std::string_view autoSelect = "自动选择（推荐）";
inline constexpr std::string_view direct = "direct";
inline constexpr std::string_view block = "block";
}  // namespace outbound_tag

struct RegionGroupPattern {
  std::string_view tag;
  std::string_view pattern;  // matched case-insensitively anywhere in a node tag
};

// In the order the region groups appear in the configuration.
inline constexpr std::array<RegionGroupPattern, 5> regionGroupPatterns{{
    {"香港优选", "(港|HK|Hong)"},
    {"台湾优选", "(台|TW|Tai)"},
    {"日本优选", "(日本|川日|东京|大阪|泉日|埼玉|沪日|深日|JP|Japan)"},
    {"美国优选",
     "(美|波特兰|达拉斯|俄勒冈|凤凰城|费利蒙|硅谷|拉斯维加斯|洛杉矶|圣何塞|圣克拉拉|西雅图|芝加哥|US|United States)"},
    {"新加坡优选", "(新加坡|坡|獅城|狮城|SG|Singapore)"},
}};

class NodeTags {
 public:
  // Tags no node may take, whether or not region groups are shown.
  static const std::vector<std::string>& reservedTags();
  static bool isReserved(std::string_view tag);

  // The trimmed name, or PROTOCOL-address-index for a node without one.
  static std::string nodeTag(const NodeRecord& node, std::size_t index);
  // One unique tag per node, in list order; clashes get " (2)", " (3)", ...
  static std::vector<std::string> nodeTags(const NodeList& nodes);

  // Independent of node order, key order and rates; "" for an empty list.
  static std::string nodesFingerprint(const NodeList& nodes);
  // Every map's keys sorted (UTF-16 order), recursively.
  static nlohmann::ordered_json canonical(const nlohmann::ordered_json& value);

  // "1.5x" and the like; none for values that are not a finite number >= 0.
  static std::optional<std::string> rateLabel(const nlohmann::ordered_json& rate);
  // Tag → label in node order, only for nodes that have a label.
  static std::vector<std::pair<std::string, std::string>> nodeRateLabels(const NodeList& nodes);

  // Whether the region row's pattern finds a match in the tag.
  static bool matchesRegion(std::size_t regionIndex, std::string_view tag);
  // Bit i set when row i's pattern finds a match: every row for one look at the tag.
  static unsigned regionMatches(std::string_view tag);
  // The same answer as matchesRegion from GRegex itself, which the word search stands in for.
  static bool matchesRegionByRegex(std::size_t regionIndex, std::string_view tag);
};

}  // namespace client
