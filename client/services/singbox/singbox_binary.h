#pragma once
// Installs the core program and the two rule sets from the assets into the support directory,
// says where the runnable program lies, and downloads newer rule sets on request.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/services/singbox/singbox_timings.h"
#include "platform/async/task.h"

namespace client {

struct RuleSetUpdateResult {
  std::vector<std::string> updated;
  std::vector<std::string> unchanged;
  std::map<std::string, std::string> failed;

  bool allFailed() const { return updated.empty() && unchanged.empty() && !failed.empty(); }
};

class SingboxBinary {
 public:
  static constexpr const char* kCoreAsset = "assets/singbox/sing-box";
  // Beside the installed program: the digests its last readiness check found equal.
  static constexpr const char* kDigestRecord = "core.digests";
  // A downloaded rule set longer than this is refused; the real files are far smaller.
  static constexpr std::size_t kRuleSetMaxBytes = 4 * 1024 * 1024;
  static const std::vector<std::string>& ruleSetNames();  // geoip-cn.srs, geosite-cn.srs

  // True when the program was (re)installed now, false when it was already in place. Fails with
  // "singbox.binary_not_found" or "singbox.permission_failed". `chmodLimit` bounds making it
  // executable.
  static async::Task<bool> ensureBinaryFromAssetsIfMissing(std::chrono::milliseconds chmodLimit = SingboxTimings{}.checkLimit);
  static std::string resolveRunnableBinaryPath();
  static std::string configPath();
  // Each download within the rule-set limits of `timings`.
  static async::Task<RuleSetUpdateResult> updateRuleSets(std::optional<int> proxyPort, SingboxTimings timings = {});
  static std::optional<std::chrono::system_clock::time_point> ruleSetUpdatedAt();

  // Download sources of one rule set, in the order tried (deployment settings).
  static std::vector<std::string> ruleSetSources(const std::string& name);
};

}  // namespace client
