#pragma once
// Runs before anything opens the preference store: keeps a verified backup of the preference
// file, restores the file from it when the file is damaged, and sets a damaged file aside when
// there is nothing to restore, so that the store starts empty instead of failing.
#include <string>
#include <string_view>

#include "platform/async/task.h"

namespace client {

enum class PrefsCheck { ok, restored, reset };

// The check on the support directory; every failure gives ok.
async::Task<PrefsCheck> checkPrefsFile();
// The check itself, with synchronous file operations. May throw when the file cannot be read.
PrefsCheck checkPrefsFileIn(const std::string& dir);
// Sets the preference file of the support directory aside, ignoring every failure.
async::Task<void> discardPrefsFile();

// Not empty, UTF-8, and JSON whose top level is an object, read as the store reads it (so
// nested no deeper than the bounded reader allows).
bool _isValid(std::string_view bytes);
void _refreshBackup(const std::string& backup, const std::string& bytes);
// Writes target + ".tmp", flushed, then renames it onto target; throws on failure.
void _replace(const std::string& target, const std::string& bytes);
void _setAside(const std::string& file);

}  // namespace client
