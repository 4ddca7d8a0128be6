#pragma once
// The user's choice of light, dark or system theme: loaded at start, followed by the app
// frame through themeNotifier, stored under prefkeys::themeMode when the settings screen changes it.
#include <optional>
#include <string>

#include "client/services/observable.h"
#include "platform/async/task.h"

namespace client {

enum class ThemeMode { system, light, dark };

// "light", "dark" or "system".
const char* themeModeName(ThemeMode mode);
// "light" and "dark" as they stand; anything else, or nothing, is the system theme.
ThemeMode themeModeFromName(const std::optional<std::string>& name);

class ThemePrefs {
 public:
  inline static Observable<ThemeMode> themeNotifier{ThemeMode::system};

  // Reads prefkeys::themeMode into themeNotifier; failures reach the caller.
  static async::Task<void> load();
  // Changes themeNotifier at once, then stores prefkeys::themeMode.
  static async::Task<void> set(ThemeMode mode);
};

}  // namespace client
