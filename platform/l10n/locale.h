#pragma once
// Locales the client speaks and how a wanted locale is matched against them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace l10n {

struct Locale {
  std::string language;  // lower case, "zh"
  std::string country;   // upper case or empty, "CN"

  // "zh-CN", "en": the translation file's name.
  std::string tag() const;
  // "zh_CN", "en": the form kept in the preference store.
  std::string storedName() const;

  bool operator==(const Locale&) const = default;
};

// zh-CN, zh-HK, en, ja, ko, vi, in this order.
const std::vector<Locale>& supportedLocales();
// zh-CN.
const Locale& fallbackLocale();

// "zh_CN", "zh-TW", "en_US.UTF-8", "sr_RS@latin", "en" → the locale; none for the empty text,
// "C", "POSIX" and texts that are no locale name.
std::optional<Locale> parseLocale(std::string_view text);

// The first supported locale of the same language and, where the entry names one, the same
// country; else the first of the same language; else the fallback.
Locale matchLocale(const std::optional<Locale>& wanted);

// The desktop's preferred locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), or none.
std::optional<Locale> systemLocale();

}  // namespace l10n
