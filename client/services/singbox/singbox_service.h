#pragma once
// Runs the proxy core as exactly one child process of the client: check, start, reload,
// restart, stop, stray-core clean-up, ports, the cache file, the desktop system proxy and the
// TUN permission. One object per running client, owned by the application context.
#include <functional>
#include <stdexcept>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/observable.h"
#include "client/services/singbox/node_record.h"
#include "client/services/singbox/singbox_timings.h"
#include "platform/async/shared.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace proc {
class Child;
}

namespace client {

struct MixedPortFallback {
  int actual = 0;
  int wanted = 0;
  bool operator==(const MixedPortFallback&) const = default;
};

// Which desktops' proxy settings a clean switches off. Each desktop keeps its own settings, and
// a user may have changed one and not the other since we set them.
struct ProxyDesktops {
  bool gnome = true;
  bool kde = true;  // only ever written in a KDE session
  bool operator==(const ProxyDesktops&) const = default;
};

// The desktop's proxy settings, reached through the system-proxy plug-in.
class SystemProxyControl {
 public:
  virtual ~SystemProxyControl() = default;
  // kind is "http", "https" or "socks".
  virtual async::Task<void> set(std::string kind, std::string host, int port) = 0;
  virtual async::Task<void> clean(ProxyDesktops desktops) = 0;
};

class SingboxService;
class SingboxClashApi;
class TrafficMonitor;

namespace singbox_detail {
struct State;
State& state(SingboxService& service);
}  // namespace singbox_detail

class SingboxService {
 public:
  static constexpr int kDefaultMixedPort = 12450;
  static constexpr int kClashApiPortStart = 12440;

  // `prefs` keeps the user's core settings; `proxyControl` reaches the desktop's proxy settings,
  // without it the system proxy cannot be set or cleared.
  explicit SingboxService(prefs::Store& prefs, std::shared_ptr<SystemProxyControl> proxyControl = nullptr);
  // Kills a core still held: it must not outlive the service that supervises it.
  ~SingboxService();
  SingboxService(const SingboxService&) = delete;
  SingboxService& operator=(const SingboxService&) = delete;

  // Where the search for a free control-API port begins: kClashApiPortStart, or elsewhere for a
  // test whose cores run beside other tests' cores.
  int clashApiPortStart = kClashApiPortStart;
  // The delays of this service's process control.
  SingboxTimings timings;
  // The root-owned folder of the enhanced mode's privileged copy: the deployment's
  // (tun_grant::privilegedDir()), or elsewhere for a test that plays the prompt.
  std::string privilegedDir;

  // Values of the running core read by the screens.
  int mixedPort = kDefaultMixedPort;
  std::string clashApiAddress = "127.0.0.1:12440";  // "127.0.0.1:<port>"
  bool tunEnabled = false;
  Observable<std::optional<MixedPortFallback>> mixedPortFallback{std::nullopt};
  std::function<void()> onCoreRestarted;

  // The control API's secret of the running core, fresh for every start; never logged.
  const std::string& clashApiSecret() const;
  // The client of the running core's control API, for those who talk to the core.
  SingboxClashApi& clashApi();
  // The running core's traffic rates, followed on that client from every start, reload and
  // restart until the stop, for those who show them.
  TrafficMonitor& trafficMonitor();

  // Lifecycle.
  async::Task<void> connectWithNodes(NodeList nodes, bool enableTun = false, bool reuseCurrentPorts = false);
  // Core starts wait until `cleared` has ended, however it ends: start-up's stop of a core left
  // by an earlier run, which runs after the first screen and whose look for stray cores would
  // take a core started meanwhile for one of them.
  void holdStartsUntil(async::Shared<void> cleared);
  async::Task<void> startWithConfig(std::string configJson);
  async::Task<void> checkConfig(std::string configJson);
  async::Task<void> stop();
  bool isRunning(bool quiet = false) const;
  bool coreMissing() const;
  // True when a core should run and is held, no lifecycle operation is under way, and its
  // control API has not answered within `SingboxTimings::controlAnswer` (a stopped or hung
  // process, which coreMissing still counts as present). Never fails.
  async::Task<bool> coreUnresponsive();
  async::Task<void> shutdownForExit();
  async::Task<void> logLastExitReport();

  // Reload and restart.
  async::Task<void> reloadRunningCore(NodeList nodes, bool tun);
  async::Task<void> reloadWithNodes(NodeList nodes, bool tun);
  async::Task<bool> restartCore(std::optional<int> inboundPort = std::nullopt);

  // Ports.
  std::optional<int> customMixedPort() const;
  int preferredMixedPort() const;
  bool isPortFree(int port) const;
  async::Task<bool> applyMixedPort(std::optional<int> port);

  // Cache file.
  std::optional<std::string> cachePath() const;

  // Desktop system proxy and TUN permission.
  async::Task<void> setSystemProxy();
  async::Task<void> clearSystemProxy();
  // Copies the core where only root can write and grants the copy the TUN capabilities, in one
  // authorisation prompt; the enhanced mode runs that copy.
  async::Task<void> setTunPermission();
  // Removes the copy and its capabilities; `why` is shown in the prompt. Never fails.
  async::Task<void> clearTunPermission(std::string why = {});
  // A grant is standing: the privileged copy is there.
  bool tunGrantStanding() const;
  bool systemProxySetByUs() const;

  // The held child process's PID, or 0.
  int pid() const;

 private:
  friend singbox_detail::State& singbox_detail::state(SingboxService& service);
  std::unique_ptr<singbox_detail::State> _state;
  std::unique_ptr<SingboxClashApi> _clashApi;
  // Goes before the client it follows.
  std::unique_ptr<TrafficMonitor> _trafficMonitor;
};

}  // namespace client

namespace client {
// A failure reported by a platform plug-in (e.g. the system-proxy channel); restartCore passes
// it on to its caller instead of answering false.
class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
}  // namespace client
