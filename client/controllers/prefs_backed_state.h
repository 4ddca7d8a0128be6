#pragma once
// The local state start-up reads before its first screen: the guarded preference file, the
// localisation (which reads the saved locale from it) and the theme preference.
#include <optional>
#include <string>

#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

class ThemePrefs;

// Examines the preference file (a damaged one restored or reset, with its crash-log block),
// initialises localisation from `prefs`, the store on that file (after a first failure the
// preference file is set aside and one more try made) and loads the theme into `theme`. Fails
// when localisation fails twice or the theme cannot be loaded.
async::Task<void> loadPrefsBackedState(prefs::Store& prefs, ThemePrefs& theme);

// loadPrefsBackedState as start-up runs it: a failure is recorded in the crash log ("startup")
// and its text comes back for the failure page; none when start-up can go on.
async::Task<std::optional<std::string>> prepareLocalState(prefs::Store& prefs, ThemePrefs& theme);

}  // namespace client
