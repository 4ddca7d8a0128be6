/*
 * Builds the CSS the settings sheets share, with sizes and the text colour taken from the style
 * context, and registers that builder with the theme under one name.
 */
#include "client/screens/settings/settings_sheet_style.h"

#include <string>

#include "platform/ui/theme.h"

namespace client {
namespace {

std::string settingsSheetStyle(const ui::StyleContext& s) {
  std::string css;
  css += ".settings-sheet-title { font-size: " + s.px(17) + "; font-weight: 700; margin-bottom: " + s.px(16) + "; }\n";
  css += ".settings-sheet-text { font-size: " + s.px(14) + "; color: " + s.scheme.onSurfaceVariant.css() +
         "; margin-bottom: " + s.px(20) + "; }\n";
  css += ".settings-sheet-field { margin-bottom: " + s.px(12) + "; }\n";
  css += ".settings-sheet-button { margin-top: " + s.px(8) + "; }\n";
  return css;
}

}  // namespace

void registerSettingsSheetStyles() {
  // The static's initialiser runs once per process, so every sheet may call this before it opens.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("settings-sheets", settingsSheetStyle);
    return true;
  }();
  (void)registered;
}

}  // namespace client
