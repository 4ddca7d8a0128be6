#include "platform/l10n/l10n.h"

#include <stdexcept>

#include "platform/assets/assets.h"
#include "platform/prefs/prefs.h"

namespace l10n {
namespace {

constexpr const char* kLocaleKey = "locale";

struct Current {
  Locale locale = fallbackLocale();
  Translations texts;
};

Current& current() {
  static Current state;
  return state;
}

Translations load(const Locale& locale) {
  std::string name = translationAsset(locale);
  auto text = assets::read(name);
  if (!text) throw std::runtime_error("missing translation file " + name);
  return Translations::parse(*text);
}

}  // namespace

std::string translationAsset(const Locale& locale) {
  return "translations/" + locale.tag() + ".json";
}

async::Task<void> init() {
  auto saved = prefs::Store::instance().getString(kLocaleKey);
  std::optional<Locale> wanted = saved ? parseLocale(*saved) : std::nullopt;
  if (!wanted) wanted = systemLocale();
  Locale chosen = matchLocale(wanted);
  Translations texts = load(chosen);
  current().locale = chosen;
  current().texts = std::move(texts);
  co_return;
}

async::Task<void> setLocale(Locale locale) {
  Locale chosen = matchLocale(locale);
  Translations texts = load(chosen);
  current().locale = chosen;
  current().texts = std::move(texts);
  std::string stored = chosen.storedName();
  co_await prefs::Store::instance().setString(kLocaleKey, stored);
}

const Locale& currentLocale() { return current().locale; }

std::string tr(const std::string& key, const std::vector<std::string>& args) {
  auto text = current().texts.find(key);
  return text ? fill(*text, args) : key;
}

}  // namespace l10n
