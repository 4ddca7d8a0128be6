#pragma once
// What the routing-mode picker shows for a mode list: which segment is selected and how each
// entry is labelled. The lookups of known entries compare exactly, letter case included.
#include <optional>
#include <string>
#include <vector>

#include "client/services/translate.h"

namespace client {

enum class ModeIconKind { route, globe, unknown };

struct ModeSegment {
  ModeIconKind icon;
  std::string label;
};

struct ModePickerRules {
  static constexpr double segmentWidth = 76;
  static constexpr double height = 32;
  static constexpr double inset = 3;

  // The first entry equal to the current mode without regard to case; the first entry when
  // none matches or there is no current mode.
  static int selectedIndex(const std::optional<std::string>& currentMode, const std::vector<std::string>& modeList);
  static ModeSegment segment(const std::string& entry, const Translate& translate);
  static double trackWidth(std::size_t entries) { return double(entries) * segmentWidth + 2 * inset; }
};

}  // namespace client
