// The core's check of a configuration before it is used, and what to do when it names a node.
// The per-node checks of the builder know the refusals we have met; a core of another build may
// refuse a node for a reason of its own, and then that node alone is left out.
#include <cctype>
#include <string_view>

#include "client/services/app_logger.h"
#include "client/services/outside_text.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/singbox_config_exception.h"
#include "client/services/singbox/singbox_service.h"
#include "client/services/singbox/singbox_service_state.h"

namespace client::singbox_detail {

namespace {
// Enough for the odd node a core refuses; a core refusing node after node refuses something else.
constexpr std::size_t kRefusedNodesLimit = 8;
}  // namespace

std::optional<std::size_t> namedOutbound(const std::string& rejection) {
  // "initialize outbound[N]: ..." from the check of values, "... outbounds[N].member: ..." from
  // the decoding of the document.
  for (std::string_view marker : {"initialize outbound[", "outbounds["}) {
    const auto at = rejection.find(marker);
    if (at == std::string::npos) continue;
    const auto start = at + marker.size();
    const auto close = rejection.find(']', start);
    if (close == std::string::npos || close == start || close - start > 6) continue;
    std::size_t index = 0;
    bool digits = true;
    for (std::size_t i = start; i < close; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(rejection[i]))) digits = false;
      index = index * 10 + static_cast<std::size_t>(rejection[i] - '0');
    }
    if (digits) return index;
  }
  return std::nullopt;
}

async::Task<CheckedConfig> buildCheckedConfig(const SingboxService& service, NodeList nodes, BuildInputs inputs,
                                              std::optional<std::string> cachePath, int clashApiPort, bool tun,
                                              int mixedPort, bool withUserConfig) {
  CheckedConfig result;
  while (true) {
    SingboxConfig config =
        buildConfig(service, nodes, inputs, cachePath, clashApiPort, tun, mixedPort, withUserConfig,
                    result.refusedNodes);
    std::optional<std::string> rejection = co_await runConfigCheck(config.text, service.timings.checkLimit);
    std::optional<std::size_t> node;
    if (rejection) {
      if (auto outbound = namedOutbound(*rejection)) node = config.nodeAt(*outbound);
    }
    if (!rejection || !node || result.refusedNodes.size() >= kRefusedNodesLimit) {
      // The nodes refused by name were logged as they were refused.
      std::vector<LeftOutEntry> leftOut;
      for (auto& entry : config.leftOut) {
        if (entry.chainProxy || !result.refusedNodes.count(entry.index)) leftOut.push_back(std::move(entry));
      }
      SingboxConfigBuilder::logLeftOut(leftOut);
      result.text = std::move(config.text);
      result.rejection = std::move(rejection);
      co_return result;
    }
    appLogger.w("[SingboxService] core refused node \"" + forLog(NodeTags::nodeTags(nodes)[*node]) +
                "\", leaving it out and checking again: " + forLog(*rejection));
    result.refusedNodes.insert(*node);
  }
}

void throwIfRejected(const CheckedConfig& checked) {
  if (!checked.rejection) return;
  appLogger.e("[SingboxService] 核心拒载配置: " + forLog(*checked.rejection));
  throw SingboxConfigException(*checked.rejection, false);
}

}  // namespace client::singbox_detail
