/*
 * Passes the settings screens' requests on to the core service, its control API, the rule-set
 * functions and the application list, with no checks or state of its own on the way. It also reads
 * the routing mode out of the core's configuration answer, keeping an answer without a mode apart
 * from a broken one.
 */
#include "client/controllers/settings/settings_engine.h"

#include "client/services/singbox/singbox_clash_api.h"
#include "client/services/singbox/singbox_service.h"

namespace client {

bool SingboxSettingsEngine::isRunning() { return _core.isRunning(); }
async::Task<bool> SingboxSettingsEngine::restartCore(std::optional<int> inboundPort) {
  return _core.restartCore(inboundPort);
}
int SingboxSettingsEngine::mixedPort() { return _core.mixedPort; }
std::optional<int> SingboxSettingsEngine::customMixedPort() { return _core.customMixedPort(); }
bool SingboxSettingsEngine::isPortFree(int port) { return _core.isPortFree(port); }
async::Task<bool> SingboxSettingsEngine::applyMixedPort(std::optional<int> port) {
  return _core.applyMixedPort(port);
}
async::Task<RuleSetUpdateResult> SingboxSettingsEngine::updateRuleSets(std::optional<int> proxyPort) {
  return SingboxBinary::updateRuleSets(proxyPort, _core.timings);
}
std::optional<std::chrono::system_clock::time_point> SingboxSettingsEngine::ruleSetUpdatedAt() {
  return SingboxBinary::ruleSetUpdatedAt();
}
async::Task<std::optional<nlohmann::json>> SingboxSettingsEngine::fetchClashConfig() {
  return _core.clashApi().fetchClashConfig();
}
async::Task<void> SingboxSettingsEngine::setClashMode(std::string mode) {
  return _core.clashApi().setClashMode(std::move(mode));
}
std::vector<InterfaceAddress> SingboxSettingsEngine::interfaceAddresses() { return listInterfaceAddresses(); }
async::Task<std::vector<PickableEntry>> SingboxSettingsEngine::installedApps() {
  return AppListService::fetchInstalledApps(_native);
}

// Three outcomes: {"mode": "rule"} is readable with "rule", {} is readable with no mode, and
// {"mode": null} is not readable. Callers must test `readable` before using `mode`, since an empty
// `mode` occurs in both of the last two.
ReportedMode reportedMode(const std::optional<nlohmann::json>& configs) {
  if (!configs || !configs->is_object()) return {};
  auto it = configs->find("mode");
  if (it == configs->end()) return {true, std::nullopt};
  if (!it->is_string()) return {};
  return {true, it->get<std::string>()};
}

}  // namespace client
