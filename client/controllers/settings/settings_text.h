#pragma once
// Text rules the settings editors share.
#include <string>
#include <string_view>
#include <vector>

namespace client::settings_text {

// The items of a rule value: split at every comma and line feed, each trimmed, empty ones dropped.
std::vector<std::string> splitItems(std::string_view value);

// True when the text holds a white-space character (Unicode's definition).
bool containsSpace(std::string_view text);

}  // namespace client::settings_text
