#include "client/controllers/prefs_backed_state.h"

#include <exception>

#include "client/services/crash_log.h"
#include "client/services/prefs_guard.h"
#include "client/services/theme_prefs.h"
#include "platform/async/cancel.h"
#include "platform/async/failure.h"
#include "platform/l10n/l10n.h"

namespace client {

async::Task<void> loadPrefsBackedState() {
  PrefsCheck check = co_await checkPrefsFile();
  if (check == PrefsCheck::restored) {
    CrashLog::record("startup", "preferences file was corrupt, restored from backup");
  } else if (check == PrefsCheck::reset) {
    CrashLog::record("startup", "preferences file was corrupt and had no usable backup, reset");
  }
  std::exception_ptr first;
  try {
    co_await l10n::init();
  } catch (...) {
    first = std::current_exception();
  }
  if (first) {
    if (async::isCancellation(first)) std::rethrow_exception(first);
    // A preference file that localisation cannot read is set aside for one more try.
    CrashLog::record("startup", first);
    co_await discardPrefsFile();
    co_await l10n::init();
  }
  co_await ThemePrefs::load();
}

async::Task<std::optional<std::string>> prepareLocalState() {
  std::exception_ptr failure;
  try {
    co_await loadPrefsBackedState();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return std::nullopt;
  if (async::isCancellation(failure)) std::rethrow_exception(failure);
  CrashLog::record("startup", failure);
  co_return async::describe(failure);
}

}  // namespace client
