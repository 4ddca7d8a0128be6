// The segmented pickers' labels read whole in every language the program speaks: a label too
// long for its segment takes a smaller size or a second line, never an ellipsis.
#include <gtest/gtest.h>

#include <gtkmm/drawingarea.h>

#include "client/components/fitted_text.h"
#include "client/components/mode_picker.h"
#include "client/screens/settings/segmented_control.h"
#include "platform/async/run.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace {

// The box is what the fitting works with; the height is kept apart from it, so the test measures
// the result against the control's real dimensions.
struct Picker {
  const char* name;
  client::TextBox box;
  double height;  // what the track leaves for the text
  std::vector<std::string> keys;
};

TEST(PickerTexts, EverySegmentLabelIsWholeInEveryLanguage) {
  using client::SegmentedControl;
  // The end room is taken off twice, once above and once below the text.
  const double segmentHeight = SegmentedControl::trackHeight - 2 * SegmentedControl::endRoom;
  const std::vector<Picker> pickers = {
      {"routing mode", client::ModePicker::labelBox(),
       client::ModePickerRules::height - 2 * client::ModePickerRules::inset,
       {"settings.rule_mode", "settings.global_mode"}},
      {"theme", SegmentedControl::labelBox(SegmentedControl::themeTabWidth), segmentHeight,
       {"settings.follow_system", "settings.light", "settings.dark"}},
      {"scale", SegmentedControl::labelBox(SegmentedControl::scaleTabWidth), segmentHeight,
       {"settings.ui_scale_auto", "100%", "115%", "130%", "150%"}},
  };
  Gtk::DrawingArea area;
  // A fresh file keeps the locale changes of this test away from other preferences.
  prefs::Store prefs(test_env::freshPrefsFile());
  for (const char* locale : {"en", "zh-CN", "zh-HK", "ja", "ko", "vi"}) {
    // Waits for the switch to finish, because the labels are looked up right after it.
    async::blockOn(l10n::setLocale(*l10n::parseLocale(locale), prefs));
    for (const auto& picker : pickers) {
      for (const auto& key : picker.keys) {
        // Keys of translated texts contain a dot; a label such as "115%" has none and is used as
        // it stands.
        const std::string text = key.find('.') == std::string::npos ? key : l10n::tr(key);
        // The two weights differ in width, so a label that fits in one may still be cut in the
        // other.
        for (const auto weight : {Pango::WEIGHT_NORMAL, Pango::WEIGHT_SEMIBOLD}) {
          auto layout = area.create_pango_layout(text);
          Pango::FontDescription font = area.get_pango_context()->get_font_description();
          font.set_weight(weight);
          client::fitText(layout, font, picker.box);
          int width = 0, height = 0;
          layout->get_pixel_size(width, height);
          // Both checks are needed: a label may escape the ellipsis by wrapping and then be too
          // tall for the track.
          EXPECT_FALSE(layout->is_ellipsized()) << locale << ", " << picker.name << ": " << text;
          EXPECT_LE(height, picker.height) << locale << ", " << picker.name << ": " << text;
        }
      }
    }
  }
  // The locale belongs to the process, so English is put back for the tests that follow.
  async::blockOn(l10n::setLocale(*l10n::parseLocale("en"), prefs));
}

}  // namespace
