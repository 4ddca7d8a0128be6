#pragma once

namespace client {

// The look the settings page's own sheets share (the change-password and logout sheets):
// "settings-sheet-title", "-text", "-field" and "-button". Each sheet registers it, so that
// whichever opens first has it.
void registerSettingsSheetStyles();

}  // namespace client
