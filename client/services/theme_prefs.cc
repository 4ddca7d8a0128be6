/*
 * Turns theme modes into stored names and back, and keeps the notifier and the preference in step.
 */
#include "client/services/theme_prefs.h"

#include "client/services/pref_keys.h"
#include "platform/prefs/prefs.h"

namespace client {

const char* themeModeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light: return "light";
    case ThemeMode::dark: return "dark";
    case ThemeMode::system: return "system";
  }
  return "system";
}

ThemeMode themeModeFromName(const std::optional<std::string>& name) {
  if (name == "light") return ThemeMode::light;
  if (name == "dark") return ThemeMode::dark;
  return ThemeMode::system;
}

async::Task<void> ThemePrefs::load() {
  themeNotifier.set(themeModeFromName(_prefs.find(prefkeys::themeMode)));
  co_return;
}

async::Task<void> ThemePrefs::set(ThemeMode mode) {
  // Listeners switch before the write is awaited, so a failed write leaves the new theme showing
  // until the next load.
  themeNotifier.set(mode);
  std::string name = themeModeName(mode);
  co_await _prefs.set(prefkeys::themeMode, name);
}

}  // namespace client
