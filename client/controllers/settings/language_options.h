#pragma once
// The languages the client ships, in the order the language page lists them, with their own
// names and flags; and what the language page does with a choice.
#include <optional>
#include <string>
#include <vector>

#include "platform/async/task.h"
#include "platform/l10n/locale.h"
#include "platform/prefs/prefs.h"

namespace client {

struct LanguageOption {
  l10n::Locale locale;
  std::string name;  // in its own language, never translated
  std::string flagCode;
};

const std::vector<LanguageOption>& languageOptions();

// The name of the first equal option (language and country both), else the locale's tag.
std::string localeName(const l10n::Locale& locale);
// "assets/flags/<code>.svg" of the first equal option, else none.
std::optional<std::string> localeFlagAsset(const l10n::Locale& locale);

// A tap on a language row: switches to it unless it is current already (every open screen
// redraws, the choice is stored in `prefs`); answers whether it switched.
async::Task<bool> chooseLanguage(l10n::Locale locale, prefs::Store& prefs);

}  // namespace client
