/*
 * Turns locale names from text into a language and a country and picks the supported locale that
 * fits them best. parseLocale brings the different spellings to one shape, systemLocale tries it
 * on GLib's list of names, and matchLocale compares the result with the fixed table. Those
 * comparisons are exact, so they rely on the letter case that parseLocale sets.
 */
#include "platform/l10n/locale.h"

#include <algorithm>

#include <glib.h>

namespace l10n {
namespace {

bool isLetters(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_isalpha(c); });
}

bool isAlnum(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_isalnum(c); });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = g_ascii_tolower(c);
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = g_ascii_toupper(c);
  return out;
}

}  // namespace

std::string Locale::tag() const { return country.empty() ? language : language + "-" + country; }

std::string Locale::storedName() const {
  return country.empty() ? language : language + "_" + country;
}

const std::vector<Locale>& supportedLocales() {
  // Order matters: the first entry is also the fallback, and the first entry of a language serves
  // countries that have no entry.
  static const std::vector<Locale> locales = {
      {"zh", "CN"}, {"zh", "HK"}, {"en", ""}, {"ja", ""}, {"ko", ""}, {"vi", ""},
  };
  return locales;
}

const Locale& fallbackLocale() { return supportedLocales().front(); }

std::optional<Locale> parseLocale(std::string_view text) {
  // Codeset and modifier do not choose a translation.
  text = text.substr(0, text.find_first_of(".@"));
  size_t separator = text.find_first_of("_-");
  std::string_view language = text.substr(0, separator);
  if (language.size() < 2 || language.size() > 3 || !isLetters(language)) return std::nullopt;
  Locale locale{lower(language), ""};
  if (separator != std::string_view::npos) {
    std::string_view rest = text.substr(separator + 1);
    // A script subtag ("zh-Hant-TW") comes before the country.
    if (size_t next = rest.find_first_of("_-"); next != std::string_view::npos && next == 4) {
      rest = rest.substr(next + 1);
    }
    // A script without a country ("zh-Hant") is still four characters long here, so the whole name
    // is refused rather than read as "zh". Digits pass, as in "es_419".
    if (rest.size() < 2 || rest.size() > 3 || !isAlnum(rest)) return std::nullopt;
    locale.country = upper(rest);
  }
  return locale;
}

Locale matchLocale(const std::optional<Locale>& wanted) {
  if (!wanted) return fallbackLocale();
  const auto& locales = supportedLocales();
  // "en_GB" ends here, since the "en" entry names no country; "zh_TW" fits neither Chinese entry
  // and gets zh-CN from the second loop.
  for (const auto& locale : locales) {
    if (locale.language == wanted->language &&
        (locale.country.empty() || locale.country == wanted->country)) {
      return locale;
    }
  }
  for (const auto& locale : locales) {
    if (locale.language == wanted->language) return locale;
  }
  return fallbackLocale();
}

std::optional<Locale> systemLocale() {
  // GLib lists the names by preference and ends with "C", which is too short to parse. The first
  // name that parses wins, even if its language is not supported.
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
    if (auto locale = parseLocale(*name)) return locale;
  }
  return std::nullopt;
}

}  // namespace l10n
