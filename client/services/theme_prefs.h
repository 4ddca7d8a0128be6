#pragma once
// The user's choice of light, dark or system theme: loaded at start, followed by the app
// frame through themeNotifier, stored under prefkeys::themeMode when the settings screen changes it.
#include <optional>
#include <string>

#include "client/services/observable.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

enum class ThemeMode { system, light, dark };

// "light", "dark" or "system".
const char* themeModeName(ThemeMode mode);
// "light" and "dark" as they stand; anything else, or nothing, is the system theme.
ThemeMode themeModeFromName(const std::optional<std::string>& name);

// One lives in the application context, on its preference store; start-up loads it, the app
// frame and the settings screen's theme picker are handed it.
class ThemePrefs {
 public:
  explicit ThemePrefs(prefs::Store& prefs) : _prefs(prefs) {}
  ThemePrefs(const ThemePrefs&) = delete;
  ThemePrefs& operator=(const ThemePrefs&) = delete;

  Observable<ThemeMode> themeNotifier{ThemeMode::system};

  // Reads prefkeys::themeMode into themeNotifier; failures reach the caller.
  async::Task<void> load();
  // Changes themeNotifier at once, then stores prefkeys::themeMode.
  async::Task<void> set(ThemeMode mode);

 private:
  prefs::Store& _prefs;
};

}  // namespace client
