// Hot reload of a running core and restart on fixed ports.
#include <csignal>

#include "client/services/app_logger.h"
#include "client/services/crypto_helper.h"
#include "client/services/outside_text.h"
#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_clash_api.h"
#include "client/services/singbox/singbox_config_exception.h"
#include "client/services/singbox/singbox_errors.h"
#include "client/services/singbox/singbox_service.h"
#include "client/services/singbox/singbox_service_state.h"
#include "client/services/singbox/singbox_timings.h"
#include "client/services/traffic_monitor.h"
#include "platform/async/attempt.h"
#include "platform/async/cancel.h"
#include "platform/async/time.h"
#include "platform/prefs/support_dir.h"
#include "platform/process/process.h"

namespace client {

namespace {

bool isPlatformFailure(std::exception_ptr failure);

async::Task<void> reloadWork(SingboxService& service, NodeList nodes, bool tun) {
  using namespace singbox_detail;
  auto& s = state(service);
  std::optional<NodeList> previousNodes = s.lastNodes;
  s.lastNodes = nodes;
  const int api = clashApiPort(service);
  BuildInputs inputs = co_await gatherBuildInputs(state(service).prefs);
  CheckedConfig checked = co_await buildCheckedConfig(service, nodes, inputs, s.cachePath, api, tun, service.mixedPort);
  if (checked.rejection) {
    // The running core keeps serving its old nodes; a restart must start with them too.
    s.lastNodes = previousNodes;
    throwIfRejected(checked);
  }
  const std::string configJson = std::move(checked.text);
  if (!s.tmpConfigPath) throw singboxError("singbox.reload_no_config");
  // The running core keeps its secret: the control API must keep answering our calls.
  int generation = 0;
  try {
    writeFlushed(*s.tmpConfigPath, configJson);
    generation = bumpConfigGeneration(service);
    writeFlushed(SingboxBinary::configPath(), CryptoHelper::encrypt(configJson, configKey()));
  } catch (...) {
    // The core is not told: it keeps the configuration it runs with.
    s.lastNodes = previousNodes;
    removePlainConfig(service);
    throw;
  }
  std::shared_ptr<CoreProcess> process = s.process;
  if (!process) {
    removePlainConfig(service);
    throw singboxError("singbox.process_missing");
  }
  const bool previousTun = service.tunEnabled;
  process->child->signal(SIGHUP);
  service.tunEnabled = tun;
  appLogger.d("[SingboxService] SIGHUP sent, waiting for reload...");
  co_await async::sleep(service.timings.reloadWait);
  if (service.isRunning()) {
    appLogger.d(std::string("[SingboxService] reload succeeded, tun=") +
                      (service.tunEnabled ? "true" : "false"));
    service.trafficMonitor().start();
    scheduleConfigCleanup(service, generation);
    co_return;
  }
  service.tunEnabled = previousTun;
  removePlainConfig(service);
  throw singboxError("singbox.reload_crashed");
}

async::Task<void> reloadRunningWork(SingboxService& service, NodeList nodes, bool tun) {
  std::string failure;
  try {
    co_await service.reloadWithNodes(nodes, tun);
    co_return;
  } catch (const async::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    // A core that still runs keeps serving the configuration it had: a full start could not do
    // better (rejected the same way, or unable to write its files), and its port claim would
    // stop that core. The full start is only for a core that has died.
    if (service.isRunning(true)) throw;
    failure = e.what();
  }
  appLogger.w("[SingboxService] reloadRunningCore 热重载失败，回退整端口重启: " + failure);
  co_await service.connectWithNodes(nodes, tun, false);
}

// Answers the nodes the check refused by name, which the start leaves out too.
async::Task<std::set<std::size_t>> precheckDesktopConfig(SingboxService& service, NodeList nodes, int mixed, int api) {
  using namespace singbox_detail;
  BuildInputs inputs = co_await gatherBuildInputs(state(service).prefs);
  auto& s = state(service);
  CheckedConfig withUser =
      co_await buildCheckedConfig(service, nodes, inputs, s.cachePath, api, service.tunEnabled, mixed);
  if (!withUser.rejection) co_return withUser.refusedNodes;
  const std::string rejection = *withUser.rejection;
  appLogger.e("[SingboxService] 核心拒载配置: " + forLog(rejection));
  bool suspected = false;
  if (!inputs.routingRules.empty() || !inputs.chainProxies.empty()) {
    std::string without = buildConfig(service, nodes, inputs, s.cachePath, api, service.tunEnabled, mixed, false,
                                      withUser.refusedNodes)
                              .text;
    std::optional<std::string> second = co_await runConfigCheck(without, service.timings.checkLimit);
    suspected = !second.has_value();
  }
  throw SingboxConfigException(rejection, suspected);
}

// A start on the ports of the core it replaces, with everything it needs on disk already.
struct FixedPortStart {
  NodeList nodes;
  int mixed = 0;
  int api = 0;
  std::set<std::size_t> refusedNodes;
  singbox_detail::BuildInputs inputs;  // with the new core's control secret
  std::string cache;
  std::string program;
  singbox_detail::StagedFiles files;
};

std::string fixedPortConfig(const SingboxService& service, const FixedPortStart& next) {
  return singbox_detail::buildConfig(service, next.nodes, next.inputs, next.cache, next.api, service.tunEnabled,
                                     next.mixed, true, next.refusedNodes)
      .text;
}

// Runs while the core to be replaced still does: a configuration that cannot be written, or a
// core program that cannot be found, leaves that core running on what it has.
async::Task<FixedPortStart> stageFixedPortStart(SingboxService& service, NodeList nodes, int mixed, int api,
                                                std::set<std::size_t> refusedNodes) {
  using namespace singbox_detail;
  FixedPortStart next;
  next.nodes = std::move(nodes);
  next.mixed = mixed;
  next.api = api;
  next.refusedNodes = std::move(refusedNodes);
  next.inputs = co_await gatherBuildInputs(state(service).prefs);
  next.inputs.clashSecret = SingboxClashApi::newSecret();
  // The running core holds its cache file until it stops, and the new one takes it over then.
  next.cache = state(service).cachePath.value_or(prefs::supportDir() + "/cache.db");
  next.program = co_await resolveCoreProgram(service.tunEnabled, service.privilegedDir, service.timings.checkLimit);
  next.files = stageCoreConfig(fixedPortConfig(service, next));
  co_return next;
}

async::Task<void> startWithFixedPorts(SingboxService& service, FixedPortStart next) {
  using namespace singbox_detail;
  service.mixedPort = next.mixed;
  service.clashApiAddress = "127.0.0.1:" + std::to_string(next.api);
  const std::string cache = co_await prepareCacheFile(service);
  if (cache != next.cache) {
    // Something else still holds the cache file the staged configuration names.
    next.cache = cache;
    next.files = stageCoreConfig(fixedPortConfig(service, next));
  }
  state(service).clashSecret = *next.inputs.clashSecret;
  co_await launchStaged(service, std::move(next.program), std::move(next.files));
  co_await abandonIfStopped(service);
  appLogger.d("[SingboxService] restarted with fixed ports: inbound=" + std::to_string(next.mixed) +
              ", clashApi=" + std::to_string(next.api) + ", tun=" + (service.tunEnabled ? "true" : "false"));
  service.trafficMonitor().start();
}

async::Task<void> restartSteps(SingboxService& service, NodeList nodes, bool portChanged, int mixed, int api) {
  auto& s = singbox_detail::state(service);
  std::set<std::size_t> refused = co_await precheckDesktopConfig(service, nodes, mixed, api);
  FixedPortStart next = co_await stageFixedPortStart(service, nodes, mixed, api, std::move(refused));
  co_await service.stop();
  s.wantRunning = true;
  co_await startWithFixedPorts(service, std::move(next));
  if (portChanged && s.systemProxySetByUs) co_await service.setSystemProxy();
  if (service.onCoreRestarted) service.onCoreRestarted();
}

// A rejected configuration, a platform failure and a full disk are for the user to hear of, not
// a restart that merely did not happen.
bool reachesCaller(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SingboxConfigException&) {
    return true;
  } catch (const std::exception&) {
    return isPlatformFailure(failure) || isDiskFull(failure);
  } catch (...) {
    return true;
  }
}

async::Task<bool> restartWork(SingboxService& service, std::optional<int> inboundPort) {
  using namespace singbox_detail;
  auto& s = state(service);
  if (!s.lastNodes || s.lastNodes->empty()) co_return false;
  NodeList nodes = *s.lastNodes;
  const bool portChanged = inboundPort && *inboundPort != service.mixedPort;
  const int mixed = inboundPort.value_or(service.mixedPort);
  const int api = clashApiPort(service);
  async::Outcome<void> restarted =
      co_await async::attempt(restartSteps(service, std::move(nodes), portChanged, mixed, api));
  if (restarted) co_return true;
  if (reachesCaller(restarted.failure())) restarted.rethrow();
  appLogger.e("[SingboxService] restartCore failed: " + restarted.describe());
  co_return false;
}

// Failures reported by a platform plug-in (the system-proxy channel) reach the caller.
bool isPlatformFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const PlatformError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

async::Task<void> SingboxService::reloadRunningCore(NodeList nodes, bool tun) {
  co_await singbox_detail::lifecycle(*this, reloadRunningWork(*this, std::move(nodes), tun));
}

async::Task<void> SingboxService::reloadWithNodes(NodeList nodes, bool tun) {
  co_await singbox_detail::lifecycle(*this, reloadWork(*this, std::move(nodes), tun));
}

async::Task<bool> SingboxService::restartCore(std::optional<int> inboundPort) {
  co_return co_await singbox_detail::lifecycleBool(*this, restartWork(*this, inboundPort));
}

}  // namespace client
