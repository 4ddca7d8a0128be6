/*
 * Runs the core as a child process: it writes the configuration, launches the core, watches for
 * its end and stops it. A start goes from connectWithNodes through connectWork and startWithConfig
 * to launchStaged, which tries launchOnce and retries after clearing the cache if that seems to be
 * the cause. The steps share one State: the process in hand, the wish to run, the depth of
 * operations under way and a generation number that disarms outdated deletions. The core reads a
 * plain-text copy of the configuration, which is deleted some time after launch, or earlier on a
 * failed launch, a stop or the exit.
 */
#include "client/services/singbox/singbox_service.h"

#include "client/services/pref_keys.h"
#include "client/services/singbox/text_forms.h"

#include <exception>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "app_info/app_info.h"
#include "client/config.h"
#include "client/services/singbox/chain_proxy_store.h"
#include "client/services/singbox/routing_rule_store.h"
#include "client/services/app_logger.h"
#include "client/services/crypto_helper.h"
#include "client/services/outside_text.h"
#include "client/services/singbox/core_probes.h"
#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_clash_api.h"
#include "client/services/singbox/singbox_config_builder.h"
#include "client/services/singbox/singbox_config_exception.h"
#include "client/services/singbox/singbox_errors.h"
#include "client/services/singbox/singbox_service_state.h"
#include "client/services/singbox/tun_grant.h"
#include "client/services/singbox/singbox_timings.h"
#include "client/services/traffic_monitor.h"
#include "platform/async/attempt.h"
#include "platform/async/cancel.h"
#include "platform/async/event.h"
#include "platform/async/time.h"
#include "platform/async/when_all.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;

namespace client {

namespace singbox_detail {

State& state(SingboxService& service) { return *service._state; }

namespace {
// Counts one lifecycle operation for as long as its frame lives. The caller's scope can stop and
// go mid-way (a page that leaves while its start runs) and takes the frame with it: the count
// must come down then too, or the watchdog would never see a missing core again.
class LifecycleCount {
 public:
  explicit LifecycleCount(State& state) : _state(state) { ++_state.lifecycleDepth; }
  ~LifecycleCount() {
    if (_state.lifecycleDepth > 0) --_state.lifecycleDepth;
  }
  // A copy would count down a second time for a single count up.
  LifecycleCount(const LifecycleCount&) = delete;
  LifecycleCount& operator=(const LifecycleCount&) = delete;

 private:
  State& _state;
};
}  // namespace

// Awaiting the work inside this frame keeps the count up until the work has returned or thrown.
async::Task<void> lifecycle(SingboxService& service, async::Task<void> work) {
  LifecycleCount counted(state(service));
  co_await std::move(work);
}

async::Task<bool> lifecycleBool(SingboxService& service, async::Task<bool> work) {
  LifecycleCount counted(state(service));
  co_return co_await std::move(work);
}

int clashApiPort(const SingboxService& service) {
  const auto& address = service.clashApiAddress;
  auto colon = address.rfind(':');
  std::string text = colon == std::string::npos ? address : address.substr(colon + 1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }) ||
      text.size() > 5) {
    return service.clashApiPortStart;
  }
  return std::stoi(text);
}

namespace {
// A write refused for want of room, which the user can do something about.
bool noRoom(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS; }

// The error comes in as a value because calls made in between may change errno. Lack of room is
// thrown as a SingboxError with the key that isDiskFull looks for; other causes become a plain
// runtime_error.
[[noreturn]] void writeFailed(const std::string& path, int error) {
  const std::string name = fs::path(path).filename().string();
  appLogger.w("[SingboxService] cannot write " + name + ": " + std::strerror(error));
  if (noRoom(error)) throw singboxError("singbox.disk_full");
  throw std::runtime_error("cannot write " + name + ": " + std::strerror(error));
}
}  // namespace

// The source is emptied so that only one object is left to unlink the staged files.
StagedFiles::StagedFiles(StagedFiles&& other) noexcept : _files(std::move(other._files)) { other._files.clear(); }

StagedFiles& StagedFiles::operator=(StagedFiles&& other) noexcept {
  if (this != &other) {
    // Files still staged here would lose their owner with the assignment and stay on disk.
    _discard();
    _files = std::move(other._files);
    other._files.clear();
  }
  return *this;
}

StagedFiles::~StagedFiles() { _discard(); }

// Removes only the temporary copies; the files they were to replace are not touched.
void StagedFiles::_discard() {
  for (const auto& file : _files) ::unlink(file.staged.c_str());
  _files.clear();
}

void StagedFiles::add(const std::string& path, const std::string& text) {
  // A new file beside the one it replaces, renamed over it once whole: a reader never sees half
  // of it, and a write that runs out of room leaves the previous one as it was.
  std::string staged = path + ".XXXXXX";
  // mkostemp fills in the X characters in place, so staged holds the real name afterwards. The
  // file is readable by its owner alone, and O_CLOEXEC keeps the descriptor out of child
  // processes.
  int fd = ::mkostemp(staged.data(), O_CLOEXEC);
  if (fd < 0) writeFailed(path, errno);
  int error = 0;
  size_t done = 0;
  // A write may take only part of the text: if 4096 of 10000 bytes go through, the next round
  // writes the remaining 5904. An interrupted call is simply repeated.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the final name pointing to
  // an incomplete file. close can report a late write error as well; the first error found is the
  // one reported.
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (error) {
    ::unlink(staged.c_str());
    writeFailed(path, error);
  }
  // Listed only once it is whole. A failed add has already unlinked its own file and leaves
  // earlier ones staged.
  _files.push_back({std::move(staged), path});
}

// Renames in the order of adding. Each rename is atomic but the series is not: if the second
// fails, the first file stays replaced and the remaining staged copies are dropped.
void StagedFiles::commit() {
  while (!_files.empty()) {
    const File& file = _files.front();
    if (::rename(file.staged.c_str(), file.path.c_str()) != 0) {
      // Both values are copied before _discard, which empties the list that file refers to and may
      // change errno.
      const int error = errno;
      const std::string path = file.path;
      _discard();
      writeFailed(path, error);
    }
    _files.erase(_files.begin());
  }
}

void writeFlushed(const std::string& path, const std::string& text) {
  StagedFiles file;
  file.add(path, text);
  file.commit();
}

// Stages the encrypted configuration that is kept and the plain copy that the core reads. Both are
// written before either replaces anything, so running out of room on the second leaves the old
// pair in place.
StagedFiles stageCoreConfig(const std::string& configJson) {
  const std::string configPath = SingboxBinary::configPath();
  StagedFiles files;
  files.add(configPath, CryptoHelper::encrypt(configJson, configKey()));
  files.add(configPath + ".tmp", configJson);
  return files;
}

// The ".tmp" name has to agree with stageCoreConfig, launchStaged and scheduleConfigCleanup. A
// file that is already gone is no error.
void removePlainConfig(SingboxService& service) {
  // A pending delayed deletion has nothing left to do.
  bumpConfigGeneration(service);
  std::error_code ignored;
  fs::remove(SingboxBinary::configPath() + ".tmp", ignored);
}

std::string configKey() { return configFilePassword(); }

async::Task<BuildInputs> gatherBuildInputs(prefs::Store& prefs) {
  BuildInputs in;
  in.dataDir = prefs::supportDir();
  in.allowLan = prefs.find(prefkeys::allowLan).value_or(false);
  in.routingRules = co_await RoutingRuleStore::loadForConfig(prefs);
  in.chainProxies = co_await ChainProxyStore::loadForConfig(prefs);
  in.showRegionGroups = config().switchOn("show_region_groups");
  co_return in;
}

// Without withUserConfig the routing rules and chain proxies are left out, which allows a
// comparison build that shows whether the user's entries cause a rejection. A secret carried in
// the inputs takes precedence over the one of the service.
SingboxConfig buildConfig(const SingboxService& service, const NodeList& nodes, const BuildInputs& in,
                          const std::optional<std::string>& cachePath, int apiPort, bool tun, int mixed,
                          bool withUserConfig, const std::set<std::size_t>& refusedNodes) {
  SingboxConfigInputs inputs;
  inputs.nodes = nodes;
  inputs.allowLan = in.allowLan;
  inputs.cacheFilePath = cachePath;
  if (withUserConfig) inputs.chainProxies = in.chainProxies;
  inputs.clashApiPort = apiPort;
  if (withUserConfig) inputs.routingRules = in.routingRules;
  inputs.tun = tun;
  inputs.mixedPort = mixed;
  inputs.dataDir = in.dataDir;
  inputs.showRegionGroups = in.showRegionGroups;
  inputs.clashApiSecret = in.clashSecret.value_or(service.clashApiSecret());
  inputs.refusedNodes = refusedNodes;
  return SingboxConfigBuilder::build(inputs);
}

CoreProcess::~CoreProcess() = default;

namespace {
// Holding the pointer by value keeps the process and its event alive for as long as the wait
// lasts.
async::Task<void> waitExitedEvent(std::shared_ptr<CoreProcess> process) { co_await process->exitedEvent.wait(); }
}  // namespace

// True once the process has ended, false when the limit passes first. Only the timeout is turned
// into a result; a cancellation goes on to the caller.
async::Task<bool> waitExit(std::shared_ptr<CoreProcess> process, std::chrono::milliseconds limit) {
  if (process->exited) co_return true;
  try {
    co_await async::withTimeout(waitExitedEvent(process), limit);
  } catch (const async::TimeoutError&) {
    co_return false;
  }
  co_return true;
}

// Takes the process out of the state before the first wait, so isRunning is false at once and
// watchExit no longer treats the end as its own to clean up. The core gets SIGINT and the grace
// time, then SIGKILL and a bounded wait. Removing the plain configuration is left to the caller.
async::Task<void> stopLinuxProcess(SingboxService& service, std::chrono::milliseconds grace) {
  std::shared_ptr<CoreProcess> process = std::move(state(service).process);
  state(service).process.reset();
  if (!process) co_return;
  process->child->signal(SIGINT);
  if (co_await waitExit(process, grace)) co_return;
  process->child->signal(SIGKILL);
  co_await waitExit(process, service.timings.killWait);
}

namespace {
async::Task<void> deleteLater(SingboxService& service, int generation, std::string path) {
  co_await async::sleep(service.timings.configCleanup);
  // A newer launch or a removal has raised the number meanwhile. A deletion scheduled with 4 that
  // finds 5 leaves the file alone, since it may belong to the newer launch.
  if (state(service).configGeneration != generation) co_return;
  std::error_code ignored;
  fs::remove(path, ignored);
}
}  // namespace

// A stop can begin while a start is waiting and find no process yet to end. The start therefore
// looks at the wish again once its core is up, and ends that core itself.
async::Task<void> abandonIfStopped(SingboxService& service) {
  if (state(service).wantRunning) co_return;
  co_await stopLinuxProcess(service, service.timings.stopGrace);
  throw std::runtime_error("the core start was overtaken by a stop");
}

int bumpConfigGeneration(SingboxService& service) { return ++state(service).configGeneration; }

void scheduleConfigCleanup(SingboxService& service, int generation) {
  scope(service).spawn(deleteLater(service, generation, SingboxBinary::configPath() + ".tmp"), "config cleanup");
}

}  // namespace singbox_detail

namespace {

struct LaunchResult {
  std::optional<int> exitCode;  // none: still running after the probe
  std::string stderrText;
};

async::Task<void> watchExit(SingboxService& service, std::shared_ptr<singbox_detail::CoreProcess> process) {
  using namespace singbox_detail;
  // Stays -1 when the wait fails and no real exit code is known.
  int code = -1;
  try {
    code = co_await process->child->wait();
  } catch (...) {
  }
  try {
    // The last lines a failing core wrote belong to its launch result; a process it left behind
    // may hold its output open for long, and the core has ended all the same.
    co_await async::withTimeout(process->child->drained(), proc::detail::kDrainAfterExit);
  } catch (const async::Cancelled&) {
    throw;
  } catch (...) {
  }
  // The results are stored before the event is set, because launchOnce reads the exit code and the
  // error text as soon as it wakes.
  process->exitCode = code;
  process->exited = true;
  process->collecting = false;
  process->exitedEvent.set();
  State& s = state(service);
  // A stop has taken the process out, or another launch has put its own in. The state and the
  // configuration file are then no longer this watcher's to clear.
  if (s.process != process) co_return;
  s.process.reset();
  // The core ended by itself: what it was started with goes with it, unless a start or reload
  // under way still needs the file.
  if (s.lifecycleDepth == 0) removePlainConfig(service);
}

// What a launch keeps of the core's error output: its last lines are what tell a failure.
constexpr std::size_t kLaunchStderrKept = 64 * 1024;

// Holds the process weakly, so the callback does not prolong its life; lines that arrive after its
// end are dropped.
std::function<void(const std::string&)> collectInto(std::weak_ptr<singbox_detail::CoreProcess> weak) {
  return [weak](const std::string& line) {
    auto process = weak.lock();
    if (!process || !process->collecting) return;
    std::string& text = process->stderrText;
    text += line + "\n";
    if (text.size() > kLaunchStderrKept) {
      // Cuts after a newline so that the kept text begins with a whole line. With 65600 characters
      // the search starts at offset 64; a newline found at 100 removes 101 characters and leaves
      // 65499.
      auto cut = text.find('\n', text.size() - kLaunchStderrKept);
      text.erase(0, cut == std::string::npos ? text.size() - kLaunchStderrKept : cut + 1);
    }
  };
}

// A core still running after launchProbe counts as started, and the result then has no exit code.
async::Task<LaunchResult> launchOnce(SingboxService& service, std::string program, std::string configPath) {
  using namespace singbox_detail;
  auto process = std::make_shared<CoreProcess>();
  proc::SpawnOptions options;
  options.onStderrLine = collectInto(process);
  std::vector<std::string> argv{program, "run", "-c", configPath};
  // If spawn throws, the state has not been changed yet.
  process->child = proc::Child::spawn(argv, options);
  // Stored before the wait so that a stop can find and end the core during the probe. The watcher
  // has to be spawned before it too, as it sets the event that waitExit waits for.
  state(service).process = process;
  scope(service).spawn(watchExit(service, process), "core exit watcher");
  bool exited = co_await waitExit(process, service.timings.launchProbe);
  // From here on a running core's error output is no longer gathered, so the text does not grow
  // with its lifetime.
  process->collecting = false;
  LaunchResult result;
  if (exited) result.exitCode = process->exitCode;
  result.stderrText = process->stderrText;
  co_return result;
}

async::Task<void> connectWork(SingboxService& service, NodeList nodes, bool enableTun, bool reuseCurrentPorts) {
  using namespace singbox_detail;
  auto& s = state(service);
  s.lastNodes = nodes;
  int wanted = service.preferredMixedPort();
  // Reusing keeps the ports of the previous start; the API port is read back from clashApiAddress,
  // so this has to happen before that address is rewritten below.
  int mixed = reuseCurrentPorts ? service.mixedPort : co_await claimMixedPort(service, wanted);
  int api = reuseCurrentPorts ? clashApiPort(service) : findFreePort(service.clashApiPortStart);
  service.mixedPort = mixed;
  service.clashApiAddress = "127.0.0.1:" + std::to_string(api);
  appLogger.d("[SingboxService] connectWithNodes: " + std::to_string(nodes.size()) +
                    " nodes, inbound=" + std::to_string(mixed) + ", clashApi=" + std::to_string(api) +
                    ", tun=" + (enableTun ? "true" : "false"));
  BuildInputs inputs = co_await gatherBuildInputs(s.prefs);
  std::string cache = co_await prepareCacheFile(service);
  // Each connect gets a new secret. It must be set before the build, because buildConfig takes it
  // from the service when the inputs carry none.
  s.clashSecret = SingboxClashApi::newSecret();
  CheckedConfig checked = co_await buildCheckedConfig(service, nodes, inputs, cache, api, enableTun, mixed);
  // A rejected configuration ends the start here, before startWithConfig replaces the files on
  // disk.
  throwIfRejected(checked);
  // startWithConfig chooses the core program by this flag, so it has to be set first.
  service.tunEnabled = enableTun;
  co_await service.startWithConfig(std::move(checked.text));
  co_await abandonIfStopped(service);
  service.trafficMonitor().start();
}

async::Task<void> stopWork(SingboxService& service) {
  using namespace singbox_detail;
  // The monitor works through the core's control API, so it ends before the core does. The file
  // goes after the process, and leftovers of earlier runs are ended last.
  service.trafficMonitor().stop();
  state(service).tmpConfigPath.reset();
  appLogger.d("[SingboxService] stop called");
  co_await stopLinuxProcess(service, service.timings.stopGrace);
  removePlainConfig(service);
  co_await killOrphanedDesktopProcesses(service);
  appLogger.d("[SingboxService] stop done (linux)");
}

// Runs one exit step with its limit, appending "<name> <ms>ms" (or FAILED) to the reports.
async::Task<void> timed(std::string name, async::Task<void> work, std::chrono::milliseconds limit,
                        std::shared_ptr<std::vector<std::string>> reports) {
  // Failures become text in the report instead of leaving this step, so a step that fails or
  // overruns does not disturb those beside it in shutdownForExit.
  auto started = async::clock().steady_now();
  std::string failure;
  try {
    co_await async::withTimeout(std::move(work), limit);
  } catch (const async::TimeoutError&) {
    failure = "TimeoutException after " + std::to_string(limit.count()) + "ms";
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(async::clock().steady_now() - started);
  // A core step that overruns a limit of 1500 ms reads "core 1500ms FAILED(TimeoutException after
  // 1500ms)".
  std::string line = name + " " + std::to_string(elapsed.count()) + "ms";
  if (!failure.empty()) line += " FAILED(" + failure + ")";
  reports->push_back(line);
}

// Keeps a "dns" entry in the exit report although there is nothing to do for it here.
async::Task<void> emptyStep() { co_return; }

async::Task<void> stopCoreForExit(SingboxService& service) {
  co_await singbox_detail::stopLinuxProcess(service, service.timings.exitStopGrace);
}

}  // namespace

// Members are initialised in the order of their declaration in the class, not of this list.
// _clashApi has to be declared before _trafficMonitor, which is built from it.
SingboxService::SingboxService(prefs::Store& prefs, std::shared_ptr<SystemProxyControl> proxyControl)
    : privilegedDir(tun_grant::privilegedDir()),
      _state(std::make_unique<singbox_detail::State>(prefs)),
      // Every control-API call asks where the running core listens, and with which secret.
      _clashApi(std::make_unique<SingboxClashApi>([this] { return ClashApiEndpoint{clashApiAddress, _state->clashSecret}; })),
      _trafficMonitor(std::make_unique<TrafficMonitor>(*_clashApi)) {
  _state->proxyControl = std::move(proxyControl);
}

SingboxService::~SingboxService() {
  // Its coroutines first: they use the rest of the state.
  _state->scope.stop();
  // A destructor cannot await a graceful end, so the core is killed outright.
  if (_state->process && _state->process->child) _state->process->child->signal(SIGKILL);
}

const std::string& SingboxService::clashApiSecret() const { return _state->clashSecret; }

SingboxClashApi& SingboxService::clashApi() { return *_clashApi; }

TrafficMonitor& SingboxService::trafficMonitor() { return *_trafficMonitor; }

// Returns 0 without a process; coreUnresponsive relies on that to tell that there was no core to
// ask.
int SingboxService::pid() const {
  auto& p = _state->process;
  return p && p->child ? p->child->pid() : 0;
}

// A later call replaces the earlier hold; starts that are already waiting are not looked at here.
void SingboxService::holdStartsUntil(async::Shared<void> cleared) { _state->startHold = cleared; }

namespace {
async::Task<void> waitForStartHold(SingboxService& service) {
  auto& hold = singbox_detail::state(service).startHold;
  if (!hold || hold->done()) co_return;
  // How the awaited work ended is no concern of the start; only the start's own cancellation is.
  co_await async::whenEnded(*hold);
}
}  // namespace

async::Task<void> SingboxService::connectWithNodes(NodeList nodes, bool enableTun, bool reuseCurrentPorts) {
  using namespace singbox_detail;
  // Before the wish to run is noted: the stop waited for clears it when it begins.
  co_await waitForStartHold(*this);
  // Set ahead of the work so that a stop arriving during the start can clear it and
  // abandonIfStopped notices. A failed start does not clear it here, so coreMissing can report the
  // core as missing afterwards.
  state(*this).wantRunning = true;
  co_await lifecycle(*this, connectWork(*this, std::move(nodes), enableTun, reuseCurrentPorts));
}

async::Task<void> SingboxService::startWithConfig(std::string configJson) {
  using namespace singbox_detail;
  appLogger.d("[SingboxService] startWithConfig called, configJson length=" +
                    std::to_string(g_utf8_strlen(configJson.c_str(), static_cast<gssize>(configJson.size()))));
  // The program is resolved before anything is staged: a missing binary fails the start and leaves
  // the configuration files as they were.
  std::string program = co_await resolveCoreProgram(tunEnabled, privilegedDir, timings.checkLimit);
  co_await launchStaged(*this, std::move(program), stageCoreConfig(configJson));
}

namespace singbox_detail {

async::Task<std::string> resolveCoreProgram(bool tun, std::string privilegedDir, std::chrono::milliseconds chmodLimit) {
  // The TUN interface needs the capabilities that only the privileged copy carries.
  std::string program = tun ? tun_grant::privilegedCore(privilegedDir) : SingboxBinary::resolveRunnableBinaryPath();
  std::error_code ec;
  // Without the privileged copy a tun start fails at once; the unprivileged core is no substitute.
  // Otherwise a missing binary is first unpacked from the assets and its path resolved again. The
  // error_code form makes an unreadable path count as missing instead of throwing.
  if (tun && !fs::exists(program, ec)) throw singboxError("singbox.binary_missing");
  if (!fs::exists(program, ec)) {
    co_await SingboxBinary::ensureBinaryFromAssetsIfMissing(chmodLimit);
    program = SingboxBinary::resolveRunnableBinaryPath();
    if (!fs::exists(program, ec)) throw singboxError("singbox.binary_missing");
  }
  co_return program;
}

// Returns normally only when a core survives its probe; otherwise it throws the last useful line
// of the error output.
async::Task<void> launchStaged(SingboxService& service, std::string program, StagedFiles files) {
  auto& s = state(service);
  const std::string tmpPath = SingboxBinary::configPath() + ".tmp";
  try {
    files.commit();
  } catch (...) {
    // A failed commit may have left a plain copy from an earlier launch, which must not stay
    // behind.
    removePlainConfig(service);
    throw;
  }
  s.tmpConfigPath = tmpPath;
  // Raised after the commit so that deletions scheduled for earlier launches skip the new file.
  const int generation = bumpConfigGeneration(service);

  // The outcome is held back so that the cleanup is scheduled even if the launch threw; value()
  // then rethrows the failure.
  async::Outcome<LaunchResult> launched = co_await async::attempt(launchOnce(service, program, tmpPath));
  scheduleConfigCleanup(service, generation);
  const LaunchResult first = std::move(launched).value();
  if (!first.exitCode) co_return;

  LaunchResult result = first;
  const std::string lowered = asciiLower(first.stderrText);
  bool cacheIssue = false;
  // One hit is enough: "open cache.db: timeout" matches two of the words. The test is deliberately
  // broad, and a wrong guess costs the cache and one more launch.
  for (const char* word : {"cache.db", "database", "flock", "timeout"}) {
    if (lowered.find(word) != std::string::npos) cacheIssue = true;
  }
  if (cacheIssue) {
    appLogger.w("[SingboxService] suspected cache.db issue on Linux, clearing and retrying");
    clearCacheFile(service);
    s.process.reset();
    std::string retryError;
    bool retryFailed = false;
    LaunchResult second;
    try {
      // The retry reads the same plain file. watchExit leaves it in place while lifecycleDepth is
      // above zero, so this path relies on running inside a lifecycle operation.
      second = co_await launchOnce(service, program, tmpPath);
    } catch (const async::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      retryFailed = true;
      retryError = e.what();
    }
    // If the second launch could not be carried out, the first result stays the one reported; if
    // it ran and ended, its own output replaces the first.
    if (retryFailed) {
      appLogger.e("[SingboxService] linux retry failed: " + retryError);
    } else if (!second.exitCode) {
      appLogger.i("[SingboxService] recovered after cache.db cleanup (linux)");
      co_return;
    } else {
      result = second;
    }
  }
  s.process.reset();
  removePlainConfig(service);
  std::optional<std::string> last;
  {
    // Keeps the last line that is not blank: of "starting", "FATAL x" and an empty line, "FATAL x"
    // reaches the user.
    std::istringstream lines{std::string(trimText(result.stderrText))};
    std::string line;
    while (std::getline(lines, line)) {
      if (!trimText(line).empty()) last = line;
    }
  }
  if (last) {
    // Colour codes mean nothing to a user reading the message.
    throw singboxError("singbox.start_failed_detail", {core_probes::stripAnsi(*last)});
  }
  throw singboxError("singbox.start_failed");
}

// A text means the core refused the configuration. No value means it passed or could not be
// checked, as with a missing binary, a timeout or a failed launch, so callers must not read it as
// proof of validity.
async::Task<std::optional<std::string>> runConfigCheck(std::string configJson, std::chrono::milliseconds limit) {
  const std::string program = SingboxBinary::resolveRunnableBinaryPath();
  std::error_code ec;
  if (!fs::exists(program, ec)) co_return std::nullopt;
  // A private copy per check, so overlapping checks never read each other's file.
  std::string checkPath = SingboxBinary::configPath() + ".check";
  std::string pattern = checkPath + ".XXXXXX";
  // Reserves a unique name that writeFlushed then renames its file over. If none can be made, the
  // shared ".check" path is used.
  int fd = ::mkstemp(pattern.data());
  if (fd >= 0) {
    ::close(fd);
    checkPath = pattern;
  }
  std::optional<std::string> rejection;
  std::string skipped;
  // A copy that cannot be written is no check that passed: the disk is full, and the start or
  // reload that would follow could not write its files either.
  try {
    singbox_detail::writeFlushed(checkPath, configJson);
  } catch (...) {
    fs::remove(checkPath, ec);
    throw;
  }
  try {
    std::vector<std::string> argv{program, "check", "-c", checkPath};
    proc::RunOptions options;
    options.warn = logProcessWarning;
    options.timeout = limit;
    proc::RunResult result = co_await proc::run(argv, options);
    // A check that ran out of time says nothing about the configuration, so it is logged and not
    // returned as a rejection.
    if (result.timedOut) {
      skipped = "check timed out";
    } else if (result.exitCode != 0) {
      // Error output comes first, then normal output, then the bare code: a silent exit with 1
      // gives "sing-box check exit 1".
      rejection = core_probes::lastLine(result.err);
      if (!rejection) rejection = core_probes::lastLine(result.out);
      if (!rejection) rejection = "sing-box check exit " + std::to_string(result.exitCode);
    }
  } catch (const async::Cancelled&) {
    fs::remove(checkPath, ec);
    throw;
  } catch (const std::exception& e) {
    skipped = e.what();
  }
  fs::remove(checkPath, ec);
  if (!skipped.empty()) appLogger.d("[SingboxService] checkConfig skipped: " + skipped);
  co_return rejection;
}

}  // namespace singbox_detail

async::Task<void> SingboxService::checkConfig(std::string configJson) {
  std::optional<std::string> message = co_await singbox_detail::runConfigCheck(std::move(configJson), timings.checkLimit);
  if (!message) co_return;
  appLogger.e("[SingboxService] 核心拒载配置: " + forLog(*message));
  // The flag is false because a single check of one text cannot tell whether the user's entries
  // are to blame.
  throw SingboxConfigException(*message, false);
}

async::Task<void> SingboxService::stop() {
  using namespace singbox_detail;
  // Cleared before the work begins, so that a start still under way gives up and coreMissing does
  // not ask for the core again.
  state(*this).wantRunning = false;
  co_await lifecycle(*this, stopWork(*this));
}

// Goes by the process held in the state, which watchExit clears when the core ends; the system
// itself is not asked.
bool SingboxService::isRunning(bool quiet) const {
  bool running = _state->process != nullptr;
  if (!quiet) appLogger.d(std::string("[SingboxService] isRunning=") + (running ? "true" : "false") + " (linux)");
  return running;
}

// While an operation is under way the absence of a process is normal, so only an idle service that
// should be running counts.
bool SingboxService::coreMissing() const {
  const auto& s = *_state;
  if (!s.wantRunning || s.lifecycleDepth != 0) return false;
  if (isRunning(true)) return false;
  return s.wantRunning && s.lifecycleDepth == 0;
}

async::Task<bool> SingboxService::coreUnresponsive() {
  auto& s = *_state;
  if (!s.wantRunning || s.lifecycleDepth != 0 || !s.process) co_return false;
  const int held = pid();
  // The answer counts only for the core that was asked: if pid 4100 was held and a restart has put
  // 4200 in its place, the result is false.
  const bool answered = co_await _clashApi->answers(timings.controlAnswer);
  // A stop, a restart or a new start while we waited decides about the core by itself.
  co_return !answered && held != 0 && pid() == held && s.wantRunning && s.lifecycleDepth == 0;
}

async::Task<void> SingboxService::shutdownForExit() {
  auto& s = *_state;
  s.wantRunning = false;
  auto started = async::clock().steady_now();
  auto reports = std::make_shared<std::vector<std::string>>();
  _trafficMonitor->stop();
  s.tmpConfigPath.reset();
  // The core read it when it started; nothing of it may outlive the client.
  singbox_detail::removePlainConfig(*this);
  auto& t = timings;
  std::vector<async::Task<void>> steps;
  steps.push_back(timed("proxy", clearSystemProxy(), t.exitProxyLimit, reports));
  steps.push_back(timed("dns", emptyStep(), t.exitDnsLimit, reports));
  steps.push_back(timed("core", stopCoreForExit(*this), t.exitCoreLimit, reports));
  // The steps run side by side, so steps of 300, 0 and 1200 ms take about 1200 ms together and not
  // 1500.
  co_await async::whenAll(std::move(steps));
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(async::clock().steady_now() - started);
  std::string joined;
  // Entries stand in the order in which the steps finished, for example "total 1205ms (dns 0ms,
  // proxy 300ms, core 1200ms)".
  for (const auto& r : *reports) joined += (joined.empty() ? "" : ", ") + r;
  const std::string report = "total " + std::to_string(elapsed.count()) + "ms (" + joined + ")";
  appLogger.i("[SingboxService] exit cleanup " + report);
  (void)co_await async::attempt(s.prefs.set(prefkeys::lastExitReport, report).join());
}

namespace {
async::Task<void> forgetLastExitReport(prefs::Store* prefs) {
  (void)co_await async::attempt(prefs->remove(prefkeys::lastExitReport).join());
}
}  // namespace

async::Task<void> SingboxService::logLastExitReport() {
  try {
    // Reading is followed by removal, so each report is logged at one start only.
    auto report = _state->prefs.find(prefkeys::lastExitReport);
    if (!report) co_return;
    appLogger.i("[SingboxService] last exit cleanup " + *report);
    // The store forgets the key at once; start-up need not wait for the file to be written.
    _state->scope.spawn(forgetLastExitReport(&_state->prefs), "last exit report removal");
  } catch (const async::Cancelled&) {
    // Other failures are swallowed below, as a report that cannot be read must not hinder
    // start-up; a cancellation still has to reach the caller.
    throw;
  } catch (...) {
  }
}

}  // namespace client
