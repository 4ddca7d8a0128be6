#pragma once
// The localisation layer: picks the start locale (the one saved under the preference "locale",
// else the desktop's), loads only that locale's file from assets/translations/<tag>.json, and
// looks texts up by key. A key missing from the file reads as the key itself.
#include <string>
#include <vector>

#include "platform/async/task.h"
#include "platform/l10n/locale.h"
#include "platform/l10n/translations.h"

namespace l10n {

// Throws when the preference store or the translation file cannot be read.
async::Task<void> init();
// Loads the locale's file, makes it current and saves it under "locale".
async::Task<void> setLocale(Locale locale);
const Locale& currentLocale();

// The text of key with the arguments in place of its "{}" marks.
std::string tr(const std::string& key, const std::vector<std::string>& args = {});

// The asset name of a locale's translation file.
std::string translationAsset(const Locale& locale);

}  // namespace l10n
