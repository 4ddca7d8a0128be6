#pragma once
// The asset bundle: files installed in the assets/ directory beside the program.
#include <optional>
#include <string>

namespace assets {

// The assets directory: $CLIENT_ASSETS_DIR when set (tests), else assets/ beside the executable,
// else assets/ beside the directory of the library this code is linked into (bundle/lib).
std::string assetsDir();

// A whole asset as bytes, or nothing when it is missing or unreadable. Names are relative to the
// assets directory ("translations/en.json"); a leading "assets/" is accepted as well. Names that
// could leave the bundle (absolute, "..", empty parts, a link pointing outside) are refused.
std::optional<std::string> read(const std::string& name);

// The full path of an asset under the same rules, or nothing.
std::optional<std::string> pathOf(const std::string& name);

}  // namespace assets
