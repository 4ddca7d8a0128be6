#pragma once
// Runs the proxy core as exactly one child process of the client: check, start, reload,
// restart, stop, stray-core clean-up, ports, the cache file, the desktop system proxy and the
// TUN permission. Static operations over process-wide state, like the other services.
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
#include "platform/async/shared.h"
#include "platform/async/task.h"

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

class SingboxService {
 public:
  static constexpr int kDefaultMixedPort = 12450;
  static constexpr int kClashApiPortStart = 12440;
  // Where the search for a free control-API port begins: kClashApiPortStart, or elsewhere for a
  // test whose cores run beside other tests' cores.
  static int clashApiPortStart;

  // Process-wide values read by the screens.
  static int mixedPort;
  static std::string clashApiAddress;  // "127.0.0.1:<port>"
  static bool tunEnabled;
  static Observable<std::optional<MixedPortFallback>> mixedPortFallback;
  static std::function<void()> onCoreRestarted;

  // The control API's secret of the running core, fresh for every start; never logged.
  static const std::string& clashApiSecret();

  // Lifecycle.
  static async::Task<void> connectWithNodes(NodeList nodes, bool enableTun = false, bool reuseCurrentPorts = false);
  // Core starts wait until `cleared` has ended, however it ends: start-up's stop of a core left
  // by an earlier run, which runs after the first screen and whose look for stray cores would
  // take a core started meanwhile for one of them.
  static void holdStartsUntil(async::Shared<void> cleared);
  static async::Task<void> startWithConfig(std::string configJson);
  static async::Task<void> checkConfig(std::string configJson);
  static async::Task<void> stop();
  static bool isRunning(bool quiet = false);
  static bool coreMissing();
  // True when a core should run and is held, no lifecycle operation is under way, and its
  // control API has not answered within `SingboxTimings::controlAnswer` (a stopped or hung
  // process, which coreMissing still counts as present). Never fails.
  static async::Task<bool> coreUnresponsive();
  static async::Task<void> shutdownForExit();
  static async::Task<void> logLastExitReport();

  // Reload and restart.
  static async::Task<void> reloadRunningCore(NodeList nodes, bool tun);
  static async::Task<void> reloadWithNodes(NodeList nodes, bool tun);
  static async::Task<bool> restartCore(std::optional<int> inboundPort = std::nullopt);

  // Ports and stray cores.
  static std::optional<int> customMixedPort();
  static int preferredMixedPort();
  static bool isPortFree(int port);
  static async::Task<bool> applyMixedPort(std::optional<int> port);
  static async::Task<void> _killOrphanedDesktopProcesses();
  static async::Task<std::vector<int>> _killUnixPids(std::vector<int> pids);
  static async::Task<int> _claimMixedPort(int wanted);
  static int _findFreePort(int start);

  // Cache file.
  static async::Task<std::string> _prepareCacheFile();
  static void _clearCacheFile();
  static async::Task<std::vector<int>> _unixCacheHolders(std::string path);
  static std::optional<std::string> cachePath();

  // Desktop system proxy and TUN permission.
  static void setProxyControl(std::shared_ptr<SystemProxyControl> control);
  static async::Task<void> setSystemProxy();
  static async::Task<void> clearSystemProxy();
  // Copies the core where only root can write and grants the copy the TUN capabilities, in one
  // authorisation prompt; the enhanced mode runs that copy.
  static async::Task<void> setTunPermission();
  // Removes the copy and its capabilities; `why` is shown in the prompt. Never fails.
  static async::Task<void> clearTunPermission(std::string why = {});
  // A grant is standing: the privileged copy is there.
  static bool tunGrantStanding();
  static bool systemProxySetByUs();

  // Text of the core's rejection, or none when accepted or when the check cannot run.
  static async::Task<std::optional<std::string>> _runConfigCheck(std::string configJson);

  // The held child process's PID, or 0.
  static int pid();

  // Forgets every process-wide value (tests).
  static void resetForTests();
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
