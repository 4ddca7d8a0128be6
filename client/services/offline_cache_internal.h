#pragma once
// Where the offline cache keeps its file, for its own source and for tests that look at the
// file. Not part of the API.
#include <string>

namespace client::detail {

// The cache file in the support directory.
std::string offlineCacheFile();

}  // namespace client::detail
