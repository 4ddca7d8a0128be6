/*
 * Adapts one core service to the interface the home controller works with. Engine control and the
 * mode fields go to the held service, group and delay questions to that service's control API
 * client, and rule-set updates to a static helper. Apart from the delay-test URL nothing is kept
 * here, so a switch or port read through this object is the service's own value. The service is
 * held by reference and must outlive the adapter.
 */
#include "client/controllers/home/home_engine.h"

#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_clash_api.h"

namespace client {

bool SingboxHomeEngine::isRunning() { return _core.isRunning(); }
bool SingboxHomeEngine::coreMissing() { return _core.coreMissing(); }
async::Task<bool> SingboxHomeEngine::coreUnresponsive() { return _core.coreUnresponsive(); }

// An engine that does not override this counts as answering, so one without a control API never
// looks hung.
async::Task<bool> HomeEngine::coreUnresponsive() { co_return false; }

// Not a coroutine: the service's task is handed back as it is, so its result or failure reaches
// the awaiting caller directly.
async::Task<void> SingboxHomeEngine::connectWithNodes(NodeList nodes, bool enableTun, bool reuseCurrentPorts) {
  return _core.connectWithNodes(std::move(nodes), enableTun, reuseCurrentPorts);
}
async::Task<void> SingboxHomeEngine::reloadRunningCore(NodeList nodes, bool tun) {
  return _core.reloadRunningCore(std::move(nodes), tun);
}
async::Task<void> SingboxHomeEngine::stop() { return _core.stop(); }
async::Task<void> SingboxHomeEngine::setSystemProxy() { return _core.setSystemProxy(); }
async::Task<void> SingboxHomeEngine::clearSystemProxy() { return _core.clearSystemProxy(); }
async::Task<void> SingboxHomeEngine::setTunPermission() { return _core.setTunPermission(); }
async::Task<void> SingboxHomeEngine::clearTunPermission(std::string why) {
  return _core.clearTunPermission(std::move(why));
}
bool SingboxHomeEngine::tunGrantStanding() { return _core.tunGrantStanding(); }
bool SingboxHomeEngine::tunEnabled() const { return _core.tunEnabled; }
// Only assigns the field. A core already running changes mode when the caller stops it and
// connects again, as HomeModes::switchTun does.
void SingboxHomeEngine::setTunEnabled(bool on) { _core.tunEnabled = on; }
int SingboxHomeEngine::mixedPort() const { return _core.mixedPort; }

// A coroutine, unlike its neighbours: the timings are read from the service when the body runs, so
// this object must live until then.
async::Task<void> SingboxHomeEngine::updateRuleSets(int proxyPort) {
  co_await SingboxBinary::updateRuleSets(proxyPort, _core.timings);
}

Observable<std::optional<MixedPortFallback>>& SingboxHomeEngine::mixedPortFallback() {
  return _core.mixedPortFallback;
}
void SingboxHomeEngine::setOnCoreRestarted(std::function<void()> callback) {
  _core.onCoreRestarted = std::move(callback);
}

async::Task<std::optional<nlohmann::json>> SingboxHomeEngine::fetchGroupInfo(std::string tag) {
  return _core.clashApi().fetchGroupInfo(std::move(tag));
}
async::Task<std::optional<std::string>> SingboxHomeEngine::fetchGroupNow(std::string tag) {
  return _core.clashApi().fetchGroupNow(std::move(tag));
}
async::Task<std::optional<std::int64_t>> SingboxHomeEngine::fetchNodeCachedLatency(std::string tag) {
  return _core.clashApi().fetchNodeCachedLatency(std::move(tag));
}
// Callers choose the node and the time limit; the target was fixed at construction, so delays of
// different nodes are measured against the same URL.
async::Task<std::optional<std::int64_t>> SingboxHomeEngine::measureNodeLatency(std::string tag,
                                                                               std::chrono::milliseconds limit) {
  return _core.clashApi().measureNodeLatencyViaClashApi(std::move(tag), limit, _testUrl);
}
async::Task<void> SingboxHomeEngine::switchNode(std::string tag) { return _core.clashApi().switchNode(std::move(tag)); }
async::Task<void> SingboxHomeEngine::setClashMode(std::string mode) {
  return _core.clashApi().setClashMode(std::move(mode));
}

}  // namespace client
