#pragma once
// The localisation layer: picks the start locale (the one saved under the preference "locale",
// else the desktop's), loads only that locale's file from assets/translations/<tag>.json, and
// looks texts up by key. A key missing from the file reads as the key itself.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/async/task.h"
#include "platform/prefs/prefs.h"
#include "platform/l10n/locale.h"
#include "platform/l10n/translations.h"

namespace l10n {

// The saved locale: language and country joined by "_" (zh_CN); empty when none was saved.
inline constexpr prefs::Key<std::string> localeKey{"locale", ""};

// Reads the saved locale from `prefs`. Throws when the preference store or the translation file
// cannot be read.
async::Task<void> init(prefs::Store& prefs);
// Loads the locale's file, makes it current, tells the listeners (when the locale changed) and
// saves it under "locale" in `prefs`.
async::Task<void> setLocale(Locale locale, prefs::Store& prefs);
const Locale& currentLocale();

// Removes its listener when it goes; may outlive the localisation layer's state.
class [[nodiscard]] LocaleSubscription {
 public:
  LocaleSubscription() = default;
  explicit LocaleSubscription(std::uint64_t id) : _id(id) {}
  LocaleSubscription(LocaleSubscription&& other) noexcept : _id(other._id) { other._id = 0; }
  LocaleSubscription& operator=(LocaleSubscription&& other) noexcept;
  LocaleSubscription(const LocaleSubscription&) = delete;
  LocaleSubscription& operator=(const LocaleSubscription&) = delete;
  ~LocaleSubscription() { reset(); }
  void reset();

 private:
  std::uint64_t _id = 0;
};

// Every open screen listens here and sets its texts again when the locale changes. Listeners
// run on the UI loop, in the order they subscribed, once the new texts are current; one that
// subscribes or unsubscribes others while being told is safe.
LocaleSubscription onLocaleChanged(std::function<void()> listener);

// The text of key with the arguments in place of its "{}" marks.
std::string tr(const std::string& key, const std::vector<std::string>& args = {});

// The asset name of a locale's translation file.
std::string translationAsset(const Locale& locale);

}  // namespace l10n
