#pragma once
// What stands in front of a node or group tag: a bolt for the automatic group, the region's
// flag picture for a region group, a globe for everything else.
#include <optional>
#include <string>

namespace client {

struct NodeFlagRule {
  enum class Kind { bolt, flag, globe };

  Kind kind;
  // The flag's code ("hk") and its asset ("flags/hk.svg"), for flags only.
  std::string code;
  std::string asset;

  static NodeFlagRule forTag(const std::string& tag);
  // The region flag code of a region group tag.
  static std::optional<std::string> regionCode(const std::string& tag);
  // The bolt is drawn a little larger than the size asked for.
  static constexpr double boltGrowth = 2;
  static constexpr unsigned boltColour = 0xFFF0A030;
};

}  // namespace client
