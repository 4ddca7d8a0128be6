#pragma once
#include <functional>
#include <string>

namespace client {

// Turns a translation key ("common.retry") into the text of the current locale. Views take one
// so that they do not depend on where the texts come from.
using Translate = std::function<std::string(const std::string& key)>;

}  // namespace client
