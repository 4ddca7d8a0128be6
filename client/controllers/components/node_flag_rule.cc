/*
 * Picks the picture for a tag by comparing the whole tag, first with the automatic group and then
 * with a small table of region groups.
 */
#include "client/controllers/components/node_flag_rule.h"

#include <array>
#include <utility>

#include "client/services/singbox/node_tags.h"

namespace client {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kRegionFlags{{
    {"香港优选", "hk"},
    {"台湾优选", "tw"},
    {"日本优选", "jp"},
    {"美国优选", "us"},
    {"新加坡优选", "sg"},
}};

}  // namespace

std::optional<std::string> NodeFlagRule::regionCode(const std::string& tag) {
  for (const auto& [group, code] : kRegionFlags) {
    if (group == tag) return std::string(code);
  }
  return std::nullopt;
}

NodeFlagRule NodeFlagRule::forTag(const std::string& tag) {
  if (tag == outbound_tag::autoSelect) return {Kind::bolt, {}, {}};
  // "日本优选" gives "jp" and "flags/jp.svg"; a longer tag that only contains it gets the globe.
  if (auto code = regionCode(tag)) return {Kind::flag, *code, "flags/" + *code + ".svg"};
  return {Kind::globe, {}, {}};
}

}  // namespace client
