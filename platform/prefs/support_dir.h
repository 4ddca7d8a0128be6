#pragma once
#include <optional>
#include <string>

namespace prefs {

// The per-user application-support directory, $XDG_DATA_HOME/<support dir name> (or
// ~/.local/share/... without XDG_DATA_HOME), created with mode 0700 if missing and tightened to
// 0700 if it exists. Throws std::runtime_error when it cannot be made.
std::string supportDir();

// The same, never throwing.
std::optional<std::string> findSupportDir() noexcept;

}  // namespace prefs
