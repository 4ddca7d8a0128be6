/*
 * Brings up the stored local state in a fixed order: the preference file is checked, then
 * localisation reads it, then the theme loads. A repair or a first localisation failure is noted
 * in the crash log and start-up goes on, while later failures leave as exceptions that
 * prepareLocalState turns into text.
 */
#include "client/controllers/prefs_backed_state.h"

#include <exception>

#include "client/services/crash_log.h"
#include "client/services/prefs_guard.h"
#include "client/services/theme_prefs.h"
#include "platform/async/attempt.h"
#include "platform/async/failure.h"
#include "platform/l10n/l10n.h"

namespace client {

async::Task<void> loadPrefsBackedState(prefs::Store& prefs, ThemePrefs& theme) {
  PrefsCheck check = co_await checkPrefsFile();
  if (check == PrefsCheck::restored) {
    CrashLog::record("startup", "preferences file was corrupt, restored from backup");
  } else if (check == PrefsCheck::reset) {
    CrashLog::record("startup", "preferences file was corrupt and had no usable backup, reset");
  }
  async::Outcome<void> first = co_await async::attempt(l10n::init(prefs));
  if (!first) {
    // A preference file that localisation cannot read is set aside for one more try.
    CrashLog::record("startup", first.failure());
    co_await discardPrefsFile();
    // Not wrapped in attempt, so a second failure reaches the caller and the theme is not loaded.
    co_await l10n::init(prefs);
  }
  co_await theme.load();
}

async::Task<std::optional<std::string>> prepareLocalState(prefs::Store& prefs, ThemePrefs& theme) {
  async::Outcome<void> loaded = co_await async::attempt(loadPrefsBackedState(prefs, theme));
  if (loaded) co_return std::nullopt;
  CrashLog::record("startup", loaded.failure());
  co_return loaded.describe();
}

}  // namespace client
