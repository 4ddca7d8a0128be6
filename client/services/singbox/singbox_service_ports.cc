// Local ports, stray cores and the core's cache file.
#include <chrono>
#include <filesystem>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "client/services/app_logger.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/core_probes.h"
#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_service.h"
#include "client/services/singbox/singbox_service_state.h"
#include "client/services/singbox/singbox_timings.h"
#include "platform/async/cancel.h"
#include "platform/async/time.h"
#include "platform/async/when_all.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;

namespace client {

namespace {

// Gives "12,345" for two pids, the comma form that ps -p takes; the log lines use it too.
std::string joinPids(const std::vector<int>& pids) {
  std::string out;
  for (int pid : pids) out += (out.empty() ? "" : ",") + std::to_string(pid);
  return out;
}

// Keeps the order of first sight and skips a pid already in the list, so a core found by several
// looks is signalled and logged once.
void addUnique(std::vector<int>& into, const std::vector<int>& more) {
  for (int pid : more) {
    if (std::find(into.begin(), into.end(), pid) == into.end()) into.push_back(pid);
  }
}

// Runs one listing tool and hands its standard output to the parser. The exit code is not looked
// at: pgrep exits with 1 when nothing matches, and its empty output then simply means no pids. A
// run that throws reads as an empty list too.
async::Task<std::vector<int>> pidsOf(std::vector<std::string> argv, std::chrono::milliseconds limit,
                                     std::vector<int> (*parse)(const std::string&) = core_probes::parsePids) {
  proc::RunOptions options;
  options.warn = logProcessWarning;
  options.timeout = limit;
  try {
    proc::RunResult result = co_await proc::run(argv, options);
    co_return parse(result.out);
  } catch (const async::Cancelled&) {
    // Cancellation has to reach the awaiting caller; the catch below would turn it into an empty
    // list and the caller would carry on.
    throw;
  } catch (...) {
    co_return std::vector<int>{};
  }
}

async::Task<std::vector<int>> unixPidsByPattern(std::string pattern, std::chrono::milliseconds limit) {
  std::vector<std::string> argv{"pgrep", "-f", pattern};
  co_return co_await pidsOf(argv, limit);
}

async::Task<std::vector<int>> unixAlivePids(std::vector<int> pids, std::chrono::milliseconds limit) {
  // ps -p needs at least one pid, so an empty list is answered without starting a process.
  if (pids.empty()) co_return pids;
  // A stray that has ended but is not reaped yet still shows; it is gone all the same.
  std::vector<std::string> argv{"ps", "-o", "pid=,stat=", "-p", joinPids(pids)};
  co_return co_await pidsOf(argv, limit, core_probes::parseLivePids);
}

// Answers the pids still alive when the limit is up, or an empty list as soon as all have gone.
// The first look comes before any look at the clock, so even a zero limit gives one true answer;
// later rounds ask only about those left over.
async::Task<std::vector<int>> waitUnixExit(std::vector<int> pids, std::chrono::milliseconds limit, SingboxTimings t) {
  auto deadline = async::clock().steady_now() + limit;
  std::vector<int> alive = co_await unixAlivePids(pids, t.psLimit);
  while (!alive.empty() && async::clock().steady_now() < deadline) {
    co_await async::sleep(t.strayPoll);
    alive = co_await unixAlivePids(alive, t.psLimit);
  }
  co_return alive;
}

// Only our own user's processes whose command line is our core's "run -c" with a
// configuration in our support directory are ours to signal: pgrep -f matches anywhere in
// anybody's command line.
bool isOurCore(int pid, const std::string& program, const std::string& supportDir) {
  const std::string base = "/proc/" + std::to_string(pid);
  struct stat info {};
  // A pid that has ended has no /proc entry, so the failed stat refuses it along with the
  // processes of other users.
  if (::stat(base.c_str(), &info) != 0 || info.st_uid != ::getuid()) return false;
  FILE* f = std::fopen((base + "/cmdline").c_str(), "rb");
  if (!f) return false;
  std::string raw;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) raw.append(buf, n);
  std::fclose(f);
  std::vector<std::string> args;
  size_t start = 0;
  // The kernel parts the arguments with NUL bytes: "core\0run\0-c\0/dir/a.json\0" gives four
  // entries, and the closing NUL adds no empty fifth one because start then equals the size. An
  // argument without a closing NUL runs to the end.
  while (start < raw.size()) {
    auto end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  // The size is tested first, as the lines here and below read entries up to args[3].
  if (args.size() < 4 || args[1] != "run" || args[2] != "-c") return false;
  const bool ourProgram = args[0] == program;
  // A prefix test. The added slash keeps a sibling folder out: with "/home/u/app" as support
  // directory, "/home/u/app2/c.json" does not match.
  const bool ourConfig = args[3].rfind(supportDir + "/", 0) == 0;
  // One match is enough: our program with a configuration elsewhere counts, and so does another
  // program path that runs a configuration from our directory.
  return ourProgram || ourConfig;
}

}  // namespace

// A stored value outside 1024 to 65535 reads as no choice at all, so 80 or 70000 makes
// preferredMixedPort fall back to the default.
std::optional<int> SingboxService::customMixedPort() const {
  auto port = _state->prefs.find(prefkeys::mixedPort);
  if (!port || *port < 1024 || *port > 65535) return std::nullopt;
  return static_cast<int>(*port);
}

int SingboxService::preferredMixedPort() const { return customMixedPort().value_or(kDefaultMixedPort); }

bool SingboxService::isPortFree(int port) const { return core_probes::isPortFree(port); }

namespace singbox_detail {

int findFreePort(int start) { return core_probes::findFreePort(start); }

// Answers the port to start on, trying the gentlest way first: the wanted port as it is, then
// again after stray cores were stopped, and only then a search that begins at the wanted port.
async::Task<int> claimMixedPort(SingboxService& service, int wanted) {
  if (service.isPortFree(wanted)) co_return wanted;
  appLogger.w("[SingboxService] mixed port " + std::to_string(wanted) +
                      " is in use, checking for a leftover core");
  co_await killOrphanedDesktopProcesses(service);
  const SingboxTimings& t = service.timings;
  // The clean-up may have stopped the holder or found none, so the port itself is asked again, a
  // limited number of times with a pause between.
  for (int i = 0; i < t.mixedPortProbes; ++i) {
    if (service.isPortFree(wanted)) co_return wanted;
    co_await async::sleep(t.mixedPortProbeInterval);
  }
  int other = findFreePort(wanted);
  appLogger.w("[SingboxService] mixed port " + std::to_string(wanted) + " is taken by another program, using " +
                      std::to_string(other) + " for this run");
  // The search can still end on the wanted port if it came free after the last probe, and then
  // there is nothing to tell. A user who chose no port gets only the log line, not the fallback
  // notice.
  if (other != wanted && service.customMixedPort()) service.mixedPortFallback.set(MixedPortFallback{other, wanted});
  co_return other;
}

}  // namespace singbox_detail

// Answers true only when the running core is on the asked port. False means either that no core
// runs and the choice is just saved, or that the core had to take another port. The preference is
// written first, so it stays even when the restart fails.
async::Task<bool> SingboxService::applyMixedPort(std::optional<int> port) {
  auto& store = _state->prefs;
  if (port) {
    co_await store.set(prefkeys::mixedPort, *port);
  } else {
    co_await store.remove(prefkeys::mixedPort);
  }
  if (!isRunning()) co_return false;
  int target = port.value_or(kDefaultMixedPort);
  if (target == mixedPort) co_return true;
  const int free = singbox_detail::findFreePort(target);
  bool restarted = co_await restartCore(free);
  if (!restarted) throw std::logic_error("restart failed");
  if (mixedPort == target) co_return true;
  // The asked port was taken: the core runs on another one, which the user must be told.
  appLogger.w("[SingboxService] mixed port " + std::to_string(target) + " is taken by another program, using " +
              std::to_string(mixedPort) + " for this run");
  mixedPortFallback.set(MixedPortFallback{mixedPort, target});
  co_return false;
}

namespace singbox_detail {

// Asks with SIGTERM, waits, then forces what is left with SIGKILL. Answers the pids still alive
// after both waits.
async::Task<std::vector<int>> killUnixPids(std::vector<int> pids, SingboxTimings t) {
  for (int pid : pids) proc::sendSignal(pid, SIGTERM);
  std::vector<int> alive = co_await waitUnixExit(pids, t.strayTermWait, t);
  if (alive.empty()) co_return alive;
  // A pid freed during the wait may already belong to another program, or the stray may have
  // become one: only what is still our core gets the signal that cannot be refused.
  const std::string program = SingboxBinary::resolveRunnableBinaryPath();
  const std::string supportDir = prefs::supportDir();
  // Pids dropped here also leave the answer, so a number now used by another program is not
  // reported as a surviving core.
  std::erase_if(alive, [&](int pid) { return !isOurCore(pid, program, supportDir); });
  for (int pid : alive) proc::sendSignal(pid, SIGKILL);
  co_return co_await waitUnixExit(alive, t.strayKillWait, t);
}

// Ordinary errors end in a debug line and only cancellation passes through, so a caller learns
// nothing of the outcome and must test the port or cache file again itself.
async::Task<void> killOrphanedDesktopProcesses(SingboxService& service) {
  try {
    const std::string program = SingboxBinary::resolveRunnableBinaryPath();
    const std::string supportDir = prefs::supportDir();
    const std::string cacheFile = supportDir + "/cache.db";
    // Both looks at once: each is a process of its own that walks all of /proc.
    std::vector<async::Task<std::vector<int>>> looks;
    const SingboxTimings t = service.timings;
    // The first pattern finds our program whatever its configuration, the second any program run
    // on a configuration under our directory. The escaping makes dots and the like in the paths
    // match literally, since pgrep takes a regular expression.
    looks.push_back(unixPidsByPattern(core_probes::regexEscape(program) + " run", t.pgrepLimit));
    looks.push_back(unixPidsByPattern("run -c .*" + core_probes::regexEscape(supportDir), t.pgrepLimit));
    std::vector<std::vector<int>> found = co_await async::whenAll(std::move(looks));
    std::vector<int> pids;
    for (const auto& some : found) addUnique(pids, some);
    // The costlier search for holders runs only when the file is locked, and its finds go through
    // the same filter below.
    if (core_probes::isCacheFileLocked(cacheFile)) addUnique(pids, co_await unixCacheHolders(cacheFile, t.lsofLimit));
    const int self = static_cast<int>(::getpid());
    const int held = service.pid();
    // A stray is a core whose own client is gone. The core this client holds is none, and nor is
    // one whose parent is another running copy of the client on the same files: stopping it
    // would only have that copy start another, and the two take turns killing each other's.
    std::erase_if(pids, [&](int candidate) {
      return candidate == self || candidate == held || !isOurCore(candidate, program, supportDir) ||
             core_probes::isAnotherCopyOfUs(core_probes::parentOf(candidate));
    });
    if (pids.empty()) co_return;
    appLogger.w("[SingboxService] stray core detected (PID " + joinPids(pids) + "), cleaning up");
    std::vector<int> survivors = co_await killUnixPids(pids, t);
    if (survivors.empty()) {
      appLogger.i("[SingboxService] stray core cleaned up");
    } else {
      appLogger.w("[SingboxService] stray core survived (PID " + joinPids(survivors) +
                          ", no permission), cleanup deferred");
    }
  } catch (const async::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    appLogger.d(std::string("[SingboxService] orphan cleanup error: ") + e.what());
  }
}

}  // namespace singbox_detail

std::optional<std::string> SingboxService::cachePath() const { return _state->cachePath; }

namespace {
// Looks at the lock before the clock, so a zero limit still gives one probe.
async::Task<bool> waitCacheFileFree(std::string path, std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
  auto deadline = async::clock().steady_now() + limit;
  while (true) {
    if (!core_probes::isCacheFileLocked(path)) co_return true;
    if (async::clock().steady_now() >= deadline) co_return false;
    co_await async::sleep(poll);
  }
}
}  // namespace

namespace singbox_detail {

// Settles which cache file the next run uses and records it in the state, where cachePath() and
// clearCacheFile read it. The usual file is tried, then tried again after a stray clean-up, and a
// substitute name is the last resort.
async::Task<std::string> prepareCacheFile(SingboxService& service) {
  const std::string dir = prefs::supportDir();
  const std::string normal = dir + "/cache.db";
  const SingboxTimings& t = service.timings;
  if (co_await waitCacheFileFree(normal, t.cacheFreeWait, t.cacheProbeInterval)) {
    state(service).cachePath = normal;
    co_return normal;
  }
  appLogger.w("[SingboxService] cache.db 被其他进程锁住，嗅探残留核心");
  co_await killOrphanedDesktopProcesses(service);
  if (co_await waitCacheFileFree(normal, t.cacheFreeWaitAfterKill, t.cacheProbeInterval)) {
    appLogger.i("[SingboxService] 残留核心已清理，cache.db 可用");
    state(service).cachePath = normal;
    co_return normal;
  }
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<std::string> candidates{dir + "/cache.2.db", dir + "/cache.3.db",
                                      dir + "/cache." + std::to_string(now) + ".db"};
  // Stands if both numbered files are locked: the name with the current milliseconds is taken even
  // without a successful probe.
  std::string choice = candidates.back();
  for (const auto& candidate : candidates) {
    if (!core_probes::isCacheFileLocked(candidate)) {
      choice = candidate;
      break;
    }
  }
  appLogger.w("[SingboxService] cache.db 仍被占用，本次改用 " + fs::path(choice).filename().string());
  state(service).cachePath = choice;
  co_return choice;
}

void clearCacheFile(SingboxService& service) {
  try {
    const std::string dir = prefs::supportDir();
    std::vector<std::string> names{"cache.db", "cache.db-journal", "cache.db.lock", "cache.db-wal", "cache.db-shm"};
    const auto& current = state(service).cachePath;
    // "/cache.db" has 9 characters. A path ending in it is already in the list, while one ending
    // in "/cache.2.db" adds "cache.2.db". The size test keeps the subtraction from wrapping on a
    // shorter path.
    if (current && !(current->size() >= 9 && current->compare(current->size() - 9, 9, "/cache.db") == 0)) {
      names.push_back(fs::path(*current).filename().string());
    }
    for (const auto& name : names) {
      const std::string path = dir + "/" + name;
      std::error_code ec;
      // With an error code passed, these calls report a failure through it instead of throwing, so
      // one stubborn file does not stop the removal of the rest.
      if (!fs::exists(path, ec)) continue;
      if (fs::remove(path, ec)) {
        appLogger.i("[SingboxService] removed stale " + name);
      } else {
        appLogger.d("[SingboxService] failed to remove " + name + ": " + ec.message());
      }
    }
  } catch (const std::exception& e) {
    appLogger.d(std::string("[SingboxService] _clearCacheFile error: ") + e.what());
  }
}

// Joins what /proc shows with what lsof lists, so a failed lsof still leaves the first part. Our
// own pid is taken out, as the result feeds a list of processes to stop.
async::Task<std::vector<int>> unixCacheHolders(std::string path, std::chrono::milliseconds lsofLimit) {
  std::vector<int> pids = core_probes::procHoldersOf(path);
  std::vector<std::string> argv{"lsof", "-t", "--", path};
  addUnique(pids, co_await pidsOf(argv, lsofLimit));
  const int self = static_cast<int>(::getpid());
  std::erase(pids, self);
  co_return pids;
}

}  // namespace singbox_detail

}  // namespace client
