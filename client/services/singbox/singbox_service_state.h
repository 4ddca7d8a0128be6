#pragma once
// The state of one SingboxService and the internals its implementation files share. Not part of
// the service's interface: only its own files and its tests include this.
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/singbox/node_record.h"
#include "client/services/singbox/singbox_config_builder.h"
#include "client/services/singbox/singbox_service.h"
#include "platform/async/event.h"
#include "platform/async/scope.h"
#include "platform/async/serial_queue.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace proc {
class Child;
}

namespace client::singbox_detail {

// One launched core: the child and what its exit watcher saw.
struct CoreProcess {
  std::unique_ptr<proc::Child> child;
  std::string stderrText;  // collected while the start probe lasts
  bool collecting = true;
  bool exited = false;
  int exitCode = -1;
  async::Event exitedEvent;
  ~CoreProcess();
};

struct State {
  explicit State(prefs::Store& prefs) : prefs(prefs) {}
  // The allowed-LAN flag, the ports, the desktop proxy's port and the last exit report.
  prefs::Store& prefs;
  std::shared_ptr<CoreProcess> process;
  bool wantRunning = false;
  int lifecycleDepth = 0;
  std::optional<NodeList> lastNodes;
  std::optional<std::string> tmpConfigPath;
  int configGeneration = 0;
  std::optional<std::string> cachePath;
  bool systemProxySetByUs = false;
  std::shared_ptr<SystemProxyControl> proxyControl;
  std::string clashSecret;
  // What core starts wait for first (holdStartsUntil); none or ended: nothing.
  std::optional<async::Shared<void>> startHold;
  // Sets and clears of the desktop proxy, one at a time.
  async::SerialQueue proxyOps;
  // Background work of the service (exit watchers, delayed clean-ups). Last, so that its
  // coroutines stop before the members they use go.
  async::Scope scope;
};

inline async::Scope& scope(SingboxService& service) { return state(service).scope; }

// Runs work as one lifecycle operation: counted in lifecycleDepth while it runs.
async::Task<void> lifecycle(SingboxService& service, async::Task<void> work);
async::Task<bool> lifecycleBool(SingboxService& service, async::Task<bool> work);

// The configuration for nodes with the current user settings.
struct BuildInputs {
  std::string dataDir;
  bool allowLan = false;
  std::vector<nlohmann::ordered_json> routingRules;
  std::vector<nlohmann::ordered_json> chainProxies;
  bool showRegionGroups = true;
  // The control secret the configuration carries; none: the running core's.
  std::optional<std::string> clashSecret;
};
async::Task<BuildInputs> gatherBuildInputs(prefs::Store& prefs);
// `refusedNodes`: positions of nodes the core's check refused by name, left out.
SingboxConfig buildConfig(const SingboxService& service, const NodeList& nodes, const BuildInputs& inputs,
                          const std::optional<std::string>& cachePath, int clashApiPort, bool tun, int mixedPort,
                          bool withUserConfig = true, const std::set<std::size_t>& refusedNodes = {});

// A configuration the core's check has judged.
struct CheckedConfig {
  std::string text;
  // The nodes the check refused by name, left out of `text`.
  std::set<std::size_t> refusedNodes;
  // The check's refusal that leaving out nodes did not answer; none when accepted.
  std::optional<std::string> rejection;
};
// Builds the configuration and has the core check it. A refusal that names a node's outbound
// leaves that node out and checks again, a bounded number of times; what the document leaves out
// is logged once, on the last build.
async::Task<CheckedConfig> buildCheckedConfig(const SingboxService& service, NodeList nodes, BuildInputs inputs,
                                              std::optional<std::string> cachePath, int clashApiPort, bool tun,
                                              int mixedPort, bool withUserConfig = true);
// The rejection as SingboxConfigException (with its error line), when there is one.
void throwIfRejected(const CheckedConfig& checked);
// The position among "outbounds" that a refusal of the core names, if it names one.
std::optional<std::size_t> namedOutbound(const std::string& rejection);

// Port read back from clashApiAddress: the text after the last ":", else 12440.
int clashApiPort(const SingboxService& service);

// Files written in full under new names beside the paths they are for (mode 0600, flushed), and
// put in place only by commit(). Whatever is still staged when the object goes is removed, so a
// start that failed or never came leaves nothing behind.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(StagedFiles&& other) noexcept;
  StagedFiles& operator=(StagedFiles&& other) noexcept;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles();

  // Throws; a disk without room fails as the SingboxError "singbox.disk_full".
  void add(const std::string& path, const std::string& text);
  // Renames each file over its path, in the order added. Throws as add() does.
  void commit();

 private:
  void _discard();
  struct File {
    std::string staged;
    std::string path;
  };
  std::vector<File> _files;
};

// Writes text to a new file and renames it over path: StagedFiles for one file.
void writeFlushed(const std::string& path, const std::string& text);

// The configuration a core starts with, both files staged: the encrypted copy and the plain one
// the core reads.
StagedFiles stageCoreConfig(const std::string& configJson);
// The core program a start runs (the privileged copy in `privilegedDir` for the TUN mode), fetched
// from the bundle when missing (its chmod within `chmodLimit`). Throws "singbox.binary_missing".
async::Task<std::string> resolveCoreProgram(bool tun, std::string privilegedDir, std::chrono::milliseconds chmodLimit);
// Puts the staged configuration in place and launches program with it.
async::Task<void> launchStaged(SingboxService& service, std::string program, StagedFiles files);

// Removes the plain configuration (it holds every node's credentials and the control secret).
void removePlainConfig(SingboxService& service);

// Each write of the plain configuration takes a new generation; its delayed deletion happens
// only while no later start or reload has written the file again.
int bumpConfigGeneration(SingboxService& service);
void scheduleConfigCleanup(SingboxService& service, int generation);

// A stop that came in while a start was under way wins: the core just launched is stopped
// again and the start fails.
async::Task<void> abandonIfStopped(SingboxService& service);

// Waits up to limit for the process to exit; true when it did.
async::Task<bool> waitExit(std::shared_ptr<CoreProcess> process, std::chrono::milliseconds limit);
// SIGINT, the grace period, SIGKILL and up to the kill wait; the held reference is dropped first.
async::Task<void> stopLinuxProcess(SingboxService& service, std::chrono::milliseconds grace);

// The configuration key: the password of the stored config.json.
std::string configKey();

// Text of the core's rejection, or none when accepted or when the check cannot run.
async::Task<std::optional<std::string>> runConfigCheck(std::string configJson, std::chrono::milliseconds limit);

// Ports, stray cores and the cache file.
// Stops the cores of ours whose own client is gone (never the one this service holds).
async::Task<void> killOrphanedDesktopProcesses(SingboxService& service);
// SIGTERM, then SIGKILL for what is still our core, waiting as `t` says; answers the PIDs that
// survived.
async::Task<std::vector<int>> killUnixPids(std::vector<int> pids, SingboxTimings t);
// `wanted`, once a stray core holding it is gone, or another free port (noted in
// mixedPortFallback when `wanted` is the user's custom port).
async::Task<int> claimMixedPort(SingboxService& service, int wanted);
int findFreePort(int start);
// The cache file the next core uses: cache.db, or another name while something holds it.
async::Task<std::string> prepareCacheFile(SingboxService& service);
void clearCacheFile(SingboxService& service);
// Processes other than this one holding the file open (lsof given `lsofLimit`).
async::Task<std::vector<int>> unixCacheHolders(std::string path, std::chrono::milliseconds lsofLimit);

}  // namespace client::singbox_detail
