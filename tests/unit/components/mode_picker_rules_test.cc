// The mode picker's pure rules: which segment a current mode selects, and how entries read.
#include <gtest/gtest.h>

#include "client/controllers/components/mode_picker_rules.h"

namespace {

using client::ModeIconKind;
using client::ModePickerRules;

// Stands in for the translation lookup. The brackets show in a label that it came from a key,
// whereas an entry that shows itself has none.
std::string key(const std::string& k) { return "<" + k + ">"; }

// An empty current mode is compared like any other text: in {"Rule", "", "x"} it selects index 1,
// not the fallback. A missing mode and one that is not in the list both select 0.
TEST(ModePickerRulesTest, SelectedIndexIgnoresCaseAndFallsBackToTheFirst) {
  const std::vector<std::string> two{"rule", "global"};
  struct Case {
    std::optional<std::string> current;
    std::vector<std::string> list;
    int index;
  };
  const Case cases[] = {
      {"GLOBAL", two, 1},
      {"Rule", two, 0},
      {std::nullopt, two, 0},
      {"direct", two, 0},
      {"", {"Rule", "", "x"}, 1},
      {"Direct", {"Rule", "Global", "Direct"}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModePickerRules::selectedIndex(c.current, c.list), c.index) << c.current.value_or("(none)");
  }
}

// Unlike selectedIndex, segment does not fold case: "global" and "Global" are known, "GLOBAL" is
// not and keeps its own text as label.
TEST(ModePickerRulesTest, KnownEntriesAreMatchedExactlyOthersShowThemselves) {
  struct Case {
    std::string entry;
    ModeIconKind icon;
    std::string label;
  };
  const Case cases[] = {
      {"rule", ModeIconKind::route, "<settings.rule_mode>"},
      {"Rule", ModeIconKind::route, "<settings.rule_mode>"},
      {"global", ModeIconKind::globe, "<settings.global_mode>"},
      {"Global", ModeIconKind::globe, "<settings.global_mode>"},
      {"GLOBAL", ModeIconKind::unknown, "GLOBAL"},
      {"direct", ModeIconKind::unknown, "direct"},
  };
  for (const auto& c : cases) {
    auto segment = ModePickerRules::segment(c.entry, key);
    EXPECT_EQ(segment.icon, c.icon) << c.entry;
    EXPECT_EQ(segment.label, c.label) << c.entry;
  }
  // Both widths fit 76 for each entry plus 6 for the whole track: 3 * 76 + 6 = 234 and 2 * 76 + 6
  // = 158.
  EXPECT_EQ(ModePickerRules::trackWidth(3), 234);
  EXPECT_EQ(ModePickerRules::trackWidth(2), 158);
}

}  // namespace
