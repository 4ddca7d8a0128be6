/*
 * Works out which segment of the mode picker is selected and how it is labelled; the selection
 * ignores letter case, the label does not.
 */
#include "client/controllers/components/mode_picker_rules.h"

#include <algorithm>

#include "client/services/singbox/text_forms.h"

namespace client {

int ModePickerRules::selectedIndex(const std::optional<std::string>& currentMode,
                                   const std::vector<std::string>& modeList) {
  const std::string wanted = asciiLower(currentMode.value_or(""));
  for (std::size_t i = 0; i < modeList.size(); ++i) {
    if (asciiLower(modeList[i]) == wanted) return static_cast<int>(i);
  }
  // An empty list ends here too, so check it before using the index.
  return 0;
}

ModeSegment ModePickerRules::segment(const std::string& entry, const Translate& translate) {
  // "RULE" matches neither spelling and is shown as written.
  if (entry == "rule" || entry == "Rule") return {ModeIconKind::route, translate("settings.rule_mode")};
  if (entry == "global" || entry == "Global") return {ModeIconKind::globe, translate("settings.global_mode")};
  return {ModeIconKind::unknown, entry};
}

}  // namespace client
