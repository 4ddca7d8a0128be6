#pragma once
// What only tests do with the preference store.
#include <string>

#include "platform/prefs/prefs.h"

namespace prefs::detail {

// Points the store at another file, dropping what was loaded.
void useFile(std::string path);
// Drops the store: the next instance() opens the support directory's file, as a new process would.
void close();

}  // namespace prefs::detail
