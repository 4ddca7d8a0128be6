/*
 * Holds the process's current locale with its texts and tells subscribers when the locale changes.
 * init picks the saved or the system locale at startup without telling anyone; setLocale switches,
 * notifies and then stores the choice. tr looks keys up in whatever texts are loaded at that
 * moment.
 */
#include "platform/l10n/l10n.h"

#include <map>
#include <stdexcept>

#include "platform/assets/assets.h"
#include "platform/prefs/prefs.h"

namespace l10n {
namespace {

struct Current {
  Locale locale = fallbackLocale();
  Translations texts;
};

Current& current() {
  static Current state;
  return state;
}

struct Listeners {
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::function<void()>> byId;
};

// Never destroyed: subscriptions held by other statics may go after it.
Listeners& listeners() {
  static auto* state = new Listeners;
  return *state;
}

void tellListeners() {
  auto& all = listeners();
  // Only those subscribed before the change, and still subscribed when their turn comes.
  const std::uint64_t last = all.next;
  for (auto it = all.byId.begin(); it != all.byId.end() && it->first < last;) {
    const std::uint64_t id = it->first;
    // The function is copied and the next entry looked up by id, because a listener may drop its
    // own or another subscription. With ids 1 to 3, if the first drops 2 and adds 4, then 3 runs
    // next and 4 waits for the next change.
    auto fn = it->second;
    fn();
    it = all.byId.upper_bound(id);
  }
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

async::Task<void> init(prefs::Store& prefs) {
  auto saved = prefs.find(localeKey);
  // A saved name that does not parse counts as none, so the system locale is used.
  std::optional<Locale> wanted = saved ? parseLocale(*saved) : std::nullopt;
  if (!wanted) wanted = systemLocale();
  Locale chosen = matchLocale(wanted);
  Translations texts = load(chosen);
  current().locale = chosen;
  current().texts = std::move(texts);
  co_return;
}

async::Task<void> setLocale(Locale locale, prefs::Store& prefs) {
  Locale chosen = matchLocale(locale);
  // Loading comes before any change of state: if the file is missing, the throw leaves the old
  // locale and texts in place.
  Translations texts = load(chosen);
  const bool changed = !(current().locale == chosen);
  current().locale = chosen;
  current().texts = std::move(texts);
  // Listeners run after both fields are replaced, so tr() already gives them the new language.
  if (changed) tellListeners();
  std::string stored = chosen.storedName();
  co_await prefs.set(localeKey, stored);
}

const Locale& currentLocale() { return current().locale; }

LocaleSubscription& LocaleSubscription::operator=(LocaleSubscription&& other) noexcept {
  if (this != &other) {
    reset();
    _id = other._id;
    // Id 0 means no subscription; clearing the source leaves a single owner to erase the listener.
    other._id = 0;
  }
  return *this;
}

void LocaleSubscription::reset() {
  if (_id != 0) listeners().byId.erase(_id);
  _id = 0;
}

LocaleSubscription onLocaleChanged(std::function<void()> listener) {
  auto& all = listeners();
  const std::uint64_t id = all.next++;
  all.byId.emplace(id, std::move(listener));
  return LocaleSubscription(id);
}

// An unknown key comes back as its own text, with the arguments unused.
std::string tr(const std::string& key, const std::vector<std::string>& args) {
  auto text = current().texts.find(key);
  return text ? fill(*text, args) : key;
}

}  // namespace l10n
