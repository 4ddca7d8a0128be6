#pragma once
// Internals of SingboxBinary shared with its tests; not part of its interface.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/task.h"

namespace client::singbox_binary_detail {

// Directory the local asset candidates are looked for under: the program's own directory, or
// `dir` (none goes back to the program's).
void useProgramDir(std::optional<std::string> dir);
// Download sources of the rule sets in place of the deployment's; none goes back to them.
void useRuleSetSources(std::optional<std::map<std::string, std::vector<std::string>>> sources);

std::string baseDir();
std::vector<std::string> buildLocalAssetCandidates(const std::string& asset);
std::optional<std::string> tryLoadAssetBytesWithLocalFallback(const std::string& asset);
void copyRuleSetsFromAssets();
// The installed program is there and equal to its asset (compared on a worker thread; a file's
// digest is reused, also by later starts, while its size and modification time are unchanged).
async::Task<bool> isBinaryReady();
void atomicWriteBinary(const std::string& path, const std::string& bytes);

}  // namespace client::singbox_binary_detail
