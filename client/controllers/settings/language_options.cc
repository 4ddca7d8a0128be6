/*
 * Keeps the fixed language table, finds names and flags in it by a linear search, and switches the
 * locale when the choice differs from the current one.
 */
#include "client/controllers/settings/language_options.h"

#include "platform/l10n/l10n.h"

namespace client {

const std::vector<LanguageOption>& languageOptions() {
  // Built on the first call and kept until the program ends, so callers may hold the returned
  // reference.
  static const std::vector<LanguageOption> options = {
      {{"zh", "CN"}, "简体中文", "cn"}, {{"zh", "HK"}, "繁體中文", "hk"}, {{"en", ""}, "English", "us"},
      {{"ja", ""}, "日本語", "jp"},     {{"ko", ""}, "한국어", "kr"},     {{"vi", ""}, "Tiếng Việt", "vn"},
  };
  return options;
}

std::string localeName(const l10n::Locale& locale) {
  for (const auto& o : languageOptions()) {
    if (o.locale == locale) return o.name;
  }
  return locale.tag();
}

std::optional<std::string> localeFlagAsset(const l10n::Locale& locale) {
  for (const auto& o : languageOptions()) {
    // The flag code is separate from the language code: "ja" gives "assets/flags/jp.svg".
    if (o.locale == locale) return "assets/flags/" + o.flagCode + ".svg";
  }
  return std::nullopt;
}

async::Task<bool> chooseLanguage(l10n::Locale locale, prefs::Store& prefs) {
  if (locale == l10n::currentLocale()) co_return false;
  co_await l10n::setLocale(std::move(locale), prefs);
  // The tray would be told here; this desktop has none.
  co_return true;
}

}  // namespace client
