/*
 * Drives the core service through whole lives of a core process: start, check, reload, restart,
 * stop, exit, and the clean-up of strays and cache files. Unless a test copies in another program,
 * the core is a fake that takes its orders from the words setMode writes to "run" and "check" in
 * the control directory. It answers through files there: "launches" holds the pids it ran under,
 * "checks" the configurations it was asked to check. A test sets the mode, runs a service call
 * with blockOn, then compares what the service says with the process table and the files in the
 * support directory. Deaths and delayed deletions show up later, so pumpUntil polls for them
 * first.
 */
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <unistd.h>

#include "client/services/log_buffer.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/singbox_config_exception.h"
#include "client/services/singbox/singbox_clash_api.h"
#include "client/services/singbox/core_probes.h"
#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_binary_detail.h"
#include "client/services/singbox/singbox_errors.h"
#include "core_fixture.h"
#include "platform/async/event.h"
#include "platform/async/time.h"
#include "platform/async/virtual_clock.h"
#include "platform/process/process.h"
#include "support/core/test_log.h"

namespace core_lifecycle_test {

using namespace client;

using core_test::EngineTest;
namespace fs = std::filesystem;

namespace {
// Signal 0 delivers nothing and only asks whether the pid can be signalled. A child that has ended
// but is not yet reaped still counts as alive, so tests call waitGone before they expect false.
bool alive(int pid) { return ::kill(pid, 0) == 0; }

// Copies written for the core's check ("config.json.check" with a unique suffix).
int checkCopies() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(prefs::supportDir())) {
    // rfind with position 0 matches only at the start of the name: "config.json.check" plus any
    // suffix counts, "config.json.tmp" does not.
    if (entry.path().filename().string().rfind("config.json.check", 0) == 0) ++count;
  }
  return count;
}

// Counts log entries, not occurrences: an entry that holds the text twice adds one. The buffer
// outlives a single call, so tests that need an exact count clear it first.
int logLinesWith(const std::string& text) {
  int count = 0;
  for (const auto& entry : test_log::buffer().entries()) {
    if (entry.message.find(text) != std::string::npos) ++count;
  }
  return count;
}

// Runs the task to its end and turns the outcome into a string that can be compared in one line.
// Success gives "no error", so a call that wrongly succeeds shows up as a readable mismatch. An
// exception that is not a SingboxError passes through to the test.
std::string errorKeyOf(async::Task<void> work) {
  try {
    async::blockOn(std::move(work));
  } catch (const SingboxError& e) {
    return e.key();
  }
  return "no error";
}

// Gives up after three seconds without reporting it, so a caller that needs the process gone has
// to check alive() afterwards.
void waitGone(int pid) {
  async::pumpUntil([&] { return !alive(pid); }, std::chrono::milliseconds(3000));
}
}  // namespace

TEST_F(EngineTest, StartIsCountedWhenTheCoreIsAliveAfterTheProbeAndStopInterruptsIt) {
  async::blockOn(core().connectWithNodes(nodes()));
  ASSERT_TRUE(core().isRunning());
  ASSERT_EQ(launches().size(), 1u);
  const int pid = launches()[0];
  EXPECT_EQ(core().pid(), pid);
  // The stored configuration is encrypted; the plain copy goes away shortly after the start.
  std::ifstream stored(support + "/config.json");
  std::string text((std::istreambuf_iterator<char>(stored)), {});
  // A plain configuration would contain this quoted key. The search alone would also succeed on a
  // missing or empty file, which the next expectation rules out.
  EXPECT_EQ(text.find("\"outbounds\""), std::string::npos);
  EXPECT_FALSE(text.empty());
  // The deletion runs on a timer (configCleanup, 300 ms in the fixture), so the file may rightly
  // still be there when connectWithNodes returns.
  EXPECT_TRUE(async::pumpUntil([&] { return !fs::exists(support + "/config.json.tmp"); }));
  EXPECT_FALSE(core().coreMissing());

  async::blockOn(core().stop());
  EXPECT_FALSE(core().isRunning());
  waitGone(pid);
  EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(core().coreMissing()) << "a stopped core is not missing";
}

TEST_F(EngineTest, EarlyExitFailsWithTheLastStandardErrorLine) {
  // The text after the word "exit" is what the fake leaves as its last words; the same text has to
  // come back inside the exception.
  setMode("run", "exit FATAL[0000] decode config: unknown field \"x\"");
  try {
    async::blockOn(core().connectWithNodes(nodes()));
    FAIL() << "the start must fail";
  } catch (const SingboxError& e) {
    EXPECT_EQ(e.key(), "singbox.start_failed_detail");
    EXPECT_NE(std::string(e.what()).find("unknown field \"x\""), std::string::npos) << e.what();
  }
  // Contrast with the damaged cache file further down, where one more launch is expected after the
  // cache has been cleared.
  EXPECT_EQ(launches().size(), 1u) << "an unknown field is no reason for a second launch";
  EXPECT_FALSE(core().isRunning());
  EXPECT_TRUE(core().coreMissing()) << "the watchdog should try again";
}

// A process that inherited the core's output keeps the pipe open after the core itself has ended.
// The start must therefore go by the end of the core, not by the end of its output.
TEST_F(EngineTest, ACoreThatExitsAtOnceFailsItsStartWhateverStillHoldsItsOutput) {
  setMode("run", "exit-orphan FATAL[0000] start inbound: address already in use");
  // Stays empty if the start wrongly succeeds, so the search for the detail below fails in that
  // case too.
  std::string message;
  try {
    async::blockOn(core().connectWithNodes(nodes()));
  } catch (const SingboxError& e) {
    message = e.what();
  }
  // The fake lists the processes it left behind. They are killed before the expectations, so none
  // of them lives on after the test whatever the outcome.
  std::ifstream orphans(control + "/orphans");
  for (int pid; orphans >> pid;) ::kill(pid, SIGKILL);
  EXPECT_NE(message.find("address already in use"), std::string::npos) << "the start must fail: " << message;
  EXPECT_FALSE(core().isRunning());
  EXPECT_TRUE(core().coreMissing()) << "the watchdog must see that no core runs";
}

// The first launch fails on the cache, the service clears the cache files and the second launch
// succeeds: two entries in "launches", not one and not three. The "-wal" file shows that the
// companions of cache.db go as well.
TEST_F(EngineTest, ADamagedCacheFileIsClearedAndTheCoreLaunchedExactlyTwice) {
  setMode("run", "cache-once");
  std::ofstream(support + "/cache.db") << "damaged";
  std::ofstream(support + "/cache.db-wal") << "x";
  async::blockOn(core().connectWithNodes(nodes()));
  EXPECT_TRUE(core().isRunning());
  EXPECT_EQ(launches().size(), 2u);
  EXPECT_FALSE(fs::exists(support + "/cache.db-wal"));
}

// A rejection is an answer and stops the start; a time-out is no answer, so the start goes on.
// Both halves must leave no check copy behind, since such a copy holds the node list in the clear.
TEST_F(EngineTest, ACheckThatFailsLaunchesNothingAndOneThatHangsCountsAsPassed) {
  setMode("check", "fail unknown outbound type: foo");
  try {
    // The second argument asks for the TUN mode. Without it the expectation on tunEnabled below
    // would hold trivially.
    async::blockOn(core().connectWithNodes(nodes(), true));
    FAIL() << "the check must reject";
  } catch (const SingboxConfigException& e) {
    EXPECT_EQ(e.message, "FATAL[0000] unknown outbound type: foo") << "colour codes removed";
    EXPECT_FALSE(e.userConfigSuspected);
  }
  EXPECT_TRUE(launches().empty());
  EXPECT_FALSE(core().tunEnabled) << "a rejected start keeps the TUN flag";
  EXPECT_EQ(checkCopies(), 0) << "the check's copy is removed after a rejection";

  setMode("check", "hang");
  // The hanging check is given up after checkLimit, 1500 ms in the fixture, and the core is
  // launched all the same.
  async::blockOn(core().connectWithNodes(nodes()));
  EXPECT_TRUE(core().isRunning());
  EXPECT_EQ(checkCopies(), 0) << "the check's copy is removed after a time-out";
}

// The polite signal has no effect here, so stop() has to wait out stopGrace (400 ms in the
// fixture) and then end the core with a signal it cannot ignore.
TEST_F(EngineTest, AStopKillsACoreThatIgnoresTheInterrupt) {
  setMode("run", "ignore-int");
  async::blockOn(core().connectWithNodes(nodes()));
  const int pid = launches().at(0);
  async::blockOn(core().stop());
  waitGone(pid);
  EXPECT_FALSE(alive(pid));
}

TEST_F(EngineTest, ACoreThatDiedIsMissingOnlyWhileNothingIsInProgress) {
  async::blockOn(core().connectWithNodes(nodes()));
  const int pid = launches().at(0);
  ::kill(pid, SIGKILL);
  // The kill takes effect asynchronously: the service has to notice the death before coreMissing()
  // can report it.
  async::pumpUntil([this] { return !core().isRunning(true); }, std::chrono::milliseconds(3000));
  EXPECT_TRUE(core().coreMissing());
  // While a start runs, the gap is not reported.
  async::Scope scope;
  auto start = scope.start(core().connectWithNodes(nodes()));
  // No core runs at this point either, but a start is under way. Reporting a gap now would make a
  // watchdog launch a second core beside the first.
  EXPECT_FALSE(core().coreMissing());
  async::blockOn(start.join());
  // False for another reason than above: the start has ended and its core is running.
  EXPECT_FALSE(core().coreMissing());
}

// The mark that a start is in progress must be taken back when the task is cancelled, not only
// when it succeeds or throws. If it stayed set, coreMissing() would remain false and nobody would
// bring the core back.
TEST_F(EngineTest, AStartCutOffWithItsCallersScopeNoLongerHidesTheMissingCore) {
  async::blockOn(core().connectWithNodes(nodes()));
  ::kill(launches().at(0), SIGKILL);
  async::pumpUntil([this] { return !core().isRunning(true); }, std::chrono::milliseconds(3000));
  ASSERT_TRUE(core().coreMissing());
  {
    // A page that leaves while its start is under way: the start goes with the page's scope.
    async::Scope page;
    // Nothing joins this task: the closing brace destroys the scope while the start is still
    // unfinished, and that is what cuts it off.
    auto start = page.start(core().connectWithNodes(nodes()));
    EXPECT_FALSE(core().coreMissing()) << "a start under way";
  }
  EXPECT_TRUE(core().coreMissing()) << "the watchdog must see the gap again";
}

TEST_F(EngineTest, AStopDuringAStartLeavesNoCoreRunning) {
  async::Scope scope;
  auto start = scope.start(core().connectWithNodes(nodes()));
  // Let the start reach its launch, then stop.
  async::pumpUntil([&] { return !launches().empty(); }, std::chrono::milliseconds(3000));
  // An entry in "launches" means that the process exists, while the start is still watching
  // whether it survives launchProbe (2000 ms here). The stop therefore lands in the middle of the
  // start.
  async::blockOn(core().stop());
  // The interrupted start has to end with an error. Returning normally would tell its caller that
  // a core is running.
  EXPECT_THROW(async::blockOn(start.join()), std::runtime_error);
  // Goes through every recorded launch, not just the first, so a core launched again after the
  // stop would be caught too.
  for (int pid : launches()) waitGone(pid);
  for (int pid : launches()) EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(core().isRunning());
}

TEST_F(EngineTest, TwoStartsWithinTheCleanupDelayKeepTheNewerPlainConfiguration) {
  auto& t = core().timings;
  t.configCleanup = std::chrono::milliseconds(1500);
  async::blockOn(core().connectWithNodes(nodes()));
  // Taken before the second start begins, so the time that start needs only adds to the measured
  // span and the lower bound holds on a slow machine as well.
  const auto secondStart = std::chrono::steady_clock::now();
  async::blockOn(core().connectWithNodes(nodes(3), false, true));
  // The first start's clean-up comes while the second start's file is there and must leave it:
  // the file goes with the second start's own, which cannot come before its delay has passed.
  ASSERT_TRUE(async::pumpUntil([&] { return !fs::exists(support + "/config.json.tmp"); }));
  EXPECT_GE(std::chrono::steady_clock::now() - secondStart, t.configCleanup)
      << "the first start's clean-up took the second start's file";
}

// The plain file holds the node credentials, so it may not wait for the timer once no core needs
// it. Each row starts a fresh core, ends it in its own way and expects the file to be gone.
TEST_F(EngineTest, ThePlainConfigurationGoesWithEveryEndOfACoreAndEveryFailedReload) {
  // Long enough that the delayed deletion after a start cannot be what removed it.
  core().timings.configCleanup = std::chrono::seconds(60);
  const std::string plain = support + "/config.json.tmp";
  struct Row {
    const char* what;
    std::function<void()> end;
  } rows[] = {
      {"stop", [this] { async::blockOn(core().stop()); }},
      {"exit", [this] { async::blockOn(core().shutdownForExit()); }},
      {"core died",
       [this] {
         ::kill(core().pid(), SIGKILL);
         // The file must be gone by the time the service admits that the core has died, as the
         // check after row.end() does not wait any further.
         async::pumpUntil([this] { return !core().isRunning(true); }, std::chrono::milliseconds(3000));
       }},
      {"reload the core died on",
       [this] {
         setMode("run", "die-on-hup");
         // Raised from the fixture's 500 ms, so that the death of the core is noticed within the
         // wait even on a loaded machine.
         core().timings.reloadWait = std::chrono::milliseconds(2000);
         EXPECT_EQ(errorKeyOf(core().reloadWithNodes(nodes(3), false)), "singbox.reload_crashed");
       }},
  };
  for (const auto& row : rows) {
    setMode("run", "ok");
    async::blockOn(core().connectWithNodes(nodes()));
    ASSERT_TRUE(fs::exists(plain)) << row.what;
    // Read and write for the owner and nothing else, mode 0600, because other users of the machine
    // must not read the credentials.
    EXPECT_EQ(fs::status(plain).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << row.what;
    row.end();
    EXPECT_FALSE(fs::exists(plain)) << row.what << ": the node credentials stay on disk";
    // Rows other than the first did not end through stop(), so this brings the service to the same
    // stopped state before the next start.
    async::blockOn(core().stop());
  }
  // Here the configuration was written for a core that did not stay up. Giving up the start has to
  // remove it, as no later stop would.
  setMode("run", "exit FATAL[0000] cannot start");
  EXPECT_EQ(errorKeyOf(core().connectWithNodes(nodes())), "singbox.start_failed_detail");
  EXPECT_FALSE(fs::exists(plain)) << "a start that was given up";
}

TEST_F(EngineTest, AReloadReplacesThePlainConfigurationWithANewFile) {
  // Keeps the delayed deletion out of the way: it would remove the file before the second stat.
  core().timings.configCleanup = std::chrono::seconds(60);
  async::blockOn(core().connectWithNodes(nodes(2)));
  const std::string plain = support + "/config.json.tmp";
  struct stat before {};
  ASSERT_EQ(::stat(plain.c_str(), &before), 0);
  async::blockOn(core().reloadWithNodes(nodes(3), false));
  struct stat after {};
  ASSERT_EQ(::stat(plain.c_str(), &after), 0);
  // A file written aside and renamed over the old one has an inode of its own, while one rewritten
  // in place keeps the old number.
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place: a reader could see half a file";
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  // nodes() numbers its names from 1, so this name exists only in the three-node list and proves
  // that the new list was written.
  EXPECT_NE(test_env::readFile(plain).find("香港 3"), std::string::npos);
}

TEST_F(EngineTest, ACleanUpScheduledByAServiceThatWentLeavesTheNextStartsConfigurationAlone) {
  async::blockOn(core().connectWithNodes(nodes()));
  // Set after the earlier clean-up with the same delay, so it runs out after that one.
  async::Scope scope;
  auto earlierCleanUpDue = scope.start(async::sleep(core().timings.configCleanup));
  // A new service on the same files while this start's clean-up is still pending.
  service.emplace(*prefs);
  core().timings = shortTimings();
  // With 30 seconds for the new service, a file missing at the end can only have been taken by the
  // earlier clean-up.
  core().timings.configCleanup = std::chrono::seconds(30);
  async::blockOn(core().connectWithNodes(nodes()));
  async::blockOn(earlierCleanUpDue.join());
  EXPECT_TRUE(fs::exists(support + "/config.json.tmp")) << "the earlier start's clean-up took it";
}

TEST_F(EngineTest, ExitShutdownReportsThreeStepsAndTheNextStartLogsItOnce) {
  async::blockOn(core().connectWithNodes(nodes()));
  const int pid = launches().at(0);
  async::blockOn(core().shutdownForExit());
  waitGone(pid);
  EXPECT_FALSE(alive(pid));
  auto report = prefs->find(client::prefkeys::lastExitReport);
  ASSERT_TRUE(report);
  // Position 0 pins the text to the start of the report; a "total" further along would not count.
  EXPECT_EQ(report->rfind("total ", 0), 0u) << *report;
  for (const char* step : {"proxy ", "dns ", "core "}) EXPECT_NE(report->find(step), std::string::npos) << *report;
  // No system-proxy plug-in is connected here, but no proxy was ever set: nothing to clear.
  EXPECT_EQ(report->find("FAILED"), std::string::npos) << *report;

  test_log::buffer().clear();
  async::blockOn(core().logLastExitReport());
  // The stored report is logged word for word and then removed from the preferences. The second
  // call below finds nothing, so the count stays at 1.
  EXPECT_EQ(logLinesWith("last exit cleanup " + *report), 1);
  EXPECT_FALSE(prefs->find(client::prefkeys::lastExitReport));
  // The next start finds nothing to tell.
  async::blockOn(core().logLastExitReport());
  EXPECT_EQ(logLinesWith("last exit cleanup"), 1);
}

TEST_F(EngineTest, ExitWithACoreThatNeverStopsStaysWithinItsLimit) {
  setMode("run", "ignore-int");
  auto& t = core().timings;
  t.exitStopGrace = std::chrono::milliseconds(200);
  t.killWait = std::chrono::milliseconds(200);
  async::blockOn(core().connectWithNodes(nodes()));
  auto started = std::chrono::steady_clock::now();
  async::blockOn(core().shutdownForExit());
  // The two shortened waits add up to 400 ms. The bound is exitCoreLimit, left at its default,
  // with half a second on top for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, t.exitCoreLimit + std::chrono::milliseconds(500));
  waitGone(launches().at(0));
}

// The same taken port is claimed twice: first with no preference set, where moving on needs no
// word to the user, then as the user's own choice, where the notice has to name both the wanted
// and the actual port.
TEST_F(EngineTest, PortsDefaultTakenMovesQuietlyCustomTakenRaisesTheNotice) {
  const int custom = test_env::freeLoopbackPort();
  // A listener that is not a core: nothing to clean up, so the next port is used.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(custom));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::listen(fd, 1);

  int got = async::blockOn(client::singbox_detail::claimMixedPort(core(), custom));
  EXPECT_NE(got, custom);
  EXPECT_FALSE(core().mixedPortFallback.value()) << "not the user's custom port: no notice";

  async::blockOn(prefs->setInt("mixed_port", custom));
  EXPECT_EQ(core().preferredMixedPort(), custom);
  got = async::blockOn(client::singbox_detail::claimMixedPort(core(), custom));
  ASSERT_TRUE(core().mixedPortFallback.value());
  EXPECT_EQ(core().mixedPortFallback.value()->wanted, custom);
  EXPECT_EQ(core().mixedPortFallback.value()->actual, got);
  ::close(fd);

  // The two values lie just outside 1024 to 65535. Such a preference counts as no custom port at
  // all, so the default is preferred.
  for (int bad : {1023, 65536}) {
    async::blockOn(prefs->setInt("mixed_port", bad));
    EXPECT_EQ(core().customMixedPort(), std::nullopt);
    EXPECT_EQ(core().preferredMixedPort(), SingboxService::kDefaultMixedPort);
  }
}

TEST_F(EngineTest, AStrayCoreHoldingThePortIsStoppedAndThePortTaken) {
  const int port = test_env::freeLoopbackPort();
  async::blockOn(prefs->set(client::prefkeys::mixedPort, port));
  // An earlier run's core: our program, our support directory, holding the port.
  std::string config = support + "/config.json.tmp";
  // With port 40000 this writes {"inbounds":[{"type":"mixed","listen_port":40000}]}, from which
  // the fake takes the port it has to occupy.
  std::ofstream(config) << R"({"inbounds":[{"type":"mixed","listen_port":)" << port << "}]}";
  proc::SpawnOptions options;
  std::vector<std::string> argv{support + "/core", "run", "-c", config};
  // Spawned past the service, which therefore holds no handle to it and has to find it as it would
  // find a leftover of an earlier run.
  auto stray = proc::Child::spawn(argv, options);
  // Without this wait the claim could come before the stray has bound the port, find it free and
  // pass without stopping anything.
  async::pumpUntil([&] { return !core().isPortFree(port); }, std::chrono::milliseconds(3000));
  ASSERT_FALSE(core().isPortFree(port));

  int got = async::blockOn(client::singbox_detail::claimMixedPort(core(), port));
  EXPECT_EQ(got, port);
  EXPECT_FALSE(core().mixedPortFallback.value());
  EXPECT_FALSE(stray->running());
}

TEST_F(EngineTest, ALockedCacheFileMovesThisStartToTheNextFreeName) {
  std::string normal = support + "/cache.db";
  std::ofstream(normal) << "x";
  int holder = ::open(normal.c_str(), O_RDONLY);
  // A flock belongs to the open file, not to the process. It therefore shuts out another open of
  // the same file even from within this test program.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(async::blockOn(client::singbox_detail::prepareCacheFile(core())), support + "/cache.2.db");
  EXPECT_TRUE(async::blockOn(client::singbox_detail::unixCacheHolders(normal, core().timings.lsofLimit)).empty()) << "never our own PID";
  // While the alternative is in use, a clear takes it along with the normal file's family.
  std::ofstream(support + "/cache.2.db") << "x";
  // Deleting a name needs no lock, so the normal file goes although the holder still has it open.
  client::singbox_detail::clearCacheFile(core());
  EXPECT_FALSE(fs::exists(support + "/cache.2.db"));
  EXPECT_FALSE(fs::exists(normal));
  ::close(holder);
  // Closing the descriptor released the lock, so the next start returns to the normal name rather
  // than staying with the alternative.
  EXPECT_EQ(async::blockOn(client::singbox_detail::prepareCacheFile(core())), normal);
}

TEST_F(EngineTest, ReloadKeepsTheProcessAndFallsBackToAStartWhenTheCoreDied) {
  async::blockOn(core().connectWithNodes(nodes(2)));
  const int pid = core().pid();
  async::blockOn(core().reloadRunningCore(nodes(3), false));
  EXPECT_EQ(core().pid(), pid) << "a hot reload keeps the process";
  std::ifstream plain(support + "/config.json.tmp");
  std::string text((std::istreambuf_iterator<char>(plain)), {});
  EXPECT_NE(text.find("香港 3"), std::string::npos) << "the new node list was written";

  ::kill(pid, SIGKILL);
  async::pumpUntil([this] { return !core().isRunning(true); }, std::chrono::milliseconds(3000));
  try {
    // The two entry points differ once the core is gone: reloadWithNodes only reports it, while
    // reloadRunningCore, called below, turns to a full start and gets a new pid.
    async::blockOn(core().reloadWithNodes(nodes(2), false));
    FAIL();
  } catch (const SingboxError& e) {
    EXPECT_EQ(e.key(), "singbox.process_missing");
  }
  async::blockOn(core().reloadRunningCore(nodes(2), false));
  EXPECT_TRUE(core().isRunning());
  EXPECT_NE(core().pid(), pid);
}

TEST_F(EngineTest, AReloadTheCoreRejectsKeepsTheOldCoreRunning) {
  async::blockOn(core().connectWithNodes(nodes(2)));
  const int pid = core().pid();
  setMode("check", "fail bad node");
  // The fallback to a start is for a dead core only. A refused configuration must reach the caller
  // as an exception and leave the running core untouched.
  EXPECT_THROW(async::blockOn(core().reloadRunningCore(nodes(3), false)), SingboxConfigException);
  EXPECT_EQ(core().pid(), pid);
  EXPECT_TRUE(core().isRunning());
}

TEST_F(EngineTest, RestartBlamesTheUsersRuleAndKeepsTheOldCore) {
  async::blockOn(core().connectWithNodes(nodes(2)));
  const int pid = core().pid();
  EXPECT_TRUE(async::blockOn(core().restartCore()));
  EXPECT_NE(core().pid(), pid) << "a restart stops and starts";
  const int restarted = core().pid();

  // A rule the core refuses: the configuration without the user's entries passes.
  std::string rules = R"([{"type":"domain_suffix","value":"user-rule.example","comment":"","outbound":"direct","enabled":true}])";
  async::blockOn(prefs->set(client::prefkeys::customRoutingRules, rules));
  // The fake refuses only a configuration that contains the first word after "fail-if"; the rest
  // is its message. With the user's rule the check fails, without it the check passes, and that
  // difference is what sets userConfigSuspected.
  setMode("check", "fail-if user-rule.example rule refused");
  try {
    async::blockOn(core().restartCore());
    FAIL();
  } catch (const SingboxConfigException& e) {
    EXPECT_TRUE(e.userConfigSuspected);
    EXPECT_NE(e.message.find("rule refused"), std::string::npos);
  }
  // Holds only if the check comes before the old core is stopped. In the other order a refused
  // rule would leave the user with no core.
  EXPECT_EQ(core().pid(), restarted) << "the old core keeps running";

  // The node list a restart uses is kept in the service object, so a new service on the same
  // preferences has none and answers false instead of throwing.
  service.emplace(*prefs);
  core().timings = shortTimings();
  EXPECT_FALSE(async::blockOn(core().restartCore())) << "no node list kept";
}

TEST_F(EngineTest, TheBundledCoreRunsTheGeneratedConfigurationAndAnswersOnItsControlApi) {
  const std::string bundled = std::string(CLIENT_BUNDLE_DIR) + "/assets/singbox/sing-box";
  if (!fs::exists(bundled)) GTEST_SKIP() << "no core program in the bundle";
  fs::copy_file(bundled, support + "/core", fs::copy_options::overwrite_existing);
  setenv("STANDIN_MAX_LIFETIME", "60", 1);
  // This core really listens: ports of its own, away from the defaults other tests' cores take.
  async::blockOn(prefs->setInt("mixed_port", test_env::freeLoopbackPort()));
  core().clashApiPortStart = test_env::freeLoopbackPort();
  async::blockOn(core().connectWithNodes(nodes(3)));
  ASSERT_TRUE(core().isRunning());
  auto configs = async::blockOn(core().clashApi().fetchClashConfig());
  ASSERT_TRUE(configs) << "the control API answers with the start's secret";
  EXPECT_FALSE(configs->value("mode", "").empty());
  // The choice is read back through the control API below, so it is the core's own state that is
  // compared and not a value remembered by the service.
  async::blockOn(core().clashApi().switchNode("香港 2"));
  EXPECT_EQ(async::blockOn(core().clashApi().fetchGroupNow("节点选择")), "香港 2");
  EXPECT_FALSE(core().isPortFree(core().mixedPort)) << "the mixed inbound listens";

  async::blockOn(core().reloadRunningCore(nodes(2), false));
  EXPECT_TRUE(async::blockOn(core().clashApi().fetchClashConfig())) << "a reload keeps the secret the core has";
  async::blockOn(core().stop());
  EXPECT_FALSE(core().isRunning());
  // The environment belongs to the whole test program, so a value left here would reach the cores
  // of later tests.
  unsetenv("STANDIN_MAX_LIFETIME");
}

TEST_F(EngineTest, CheckCopiesAreRemovedWhenTheCheckPasses) {
  // A check copy checked by the fake core is named in its log: prove one was written at all.
  async::blockOn(core().connectWithNodes(nodes()));
  std::ifstream checks(control + "/checks");
  std::string checked;
  ASSERT_TRUE(std::getline(checks, checked));
  EXPECT_EQ(fs::path(checked).filename().string().rfind("config.json.check", 0), 0u) << checked;
  // Looks for the very path the fake was given, while the count below covers copies under any
  // other suffix.
  EXPECT_FALSE(fs::exists(checked));
  EXPECT_EQ(checkCopies(), 0);
}

TEST_F(EngineTest, AStartFailingWithABlankStandardErrorHasTheMessageWithoutDetail) {
  setMode("run", "exit-blank");
  // With nothing readable on standard error the key lacks the "_detail" ending, so the user is not
  // shown a message with an empty detail.
  EXPECT_EQ(errorKeyOf(core().connectWithNodes(nodes())), "singbox.start_failed");
  EXPECT_EQ(launches().size(), 1u);
}

TEST_F(EngineTest, AProgramThatIsStillMissingAfterTheImportIsReported) {
  // The import runs chmod by name: a chmod that loses the file stands for an install that
  // did not stick.
  fs::remove(support + "/core");
  const char* bundled = std::getenv("CLIENT_ASSETS_DIR");
  const std::string oldAssets = bundled ? bundled : "";
  const std::string assets = test_env::freshDir("assets");
  fs::create_directories(assets + "/singbox");
  std::ofstream(assets + "/singbox/sing-box") << "#!/bin/sh\nexit 0\n";
  setenv("CLIENT_ASSETS_DIR", assets.c_str(), 1);
  client::singbox_binary_detail::useProgramDir(test_env::freshDir("program"));
  const std::string stubs = test_env::freshDir("stubs");
  // Called as "chmod MODE FILE", so $2 is the program just installed. The stub deletes it and
  // still exits with 0: the exit status says success, and only a look at the file tells otherwise.
  std::ofstream(stubs + "/chmod") << "#!/bin/sh\nrm -f \"$2\"\nexit 0\n";
  fs::permissions(stubs + "/chmod", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH");
  // The stubs come first, so "chmod" resolves to the stub while other commands are still found in
  // the old path.
  setenv("PATH", (stubs + ":" + oldPath).c_str(), 1);

  EXPECT_EQ(errorKeyOf(core().startWithConfig("{}")), "singbox.binary_missing");
  EXPECT_TRUE(launches().empty());

  // The path, the assets directory and the program directory apply to the whole process; later
  // tests would otherwise install their core through the stub.
  setenv("PATH", oldPath.c_str(), 1);
  setenv("CLIENT_ASSETS_DIR", oldAssets.c_str(), 1);
  client::singbox_binary_detail::useProgramDir(std::nullopt);
}

TEST_F(EngineTest, AReloadTheCoreRejectsIsCheckedOnceAndWritesNothing) {
  async::blockOn(core().connectWithNodes(nodes(2)));
  const int pid = core().pid();
  // Only the next check fails: a second check would pass and let the reload go on.
  fs::remove(control + "/checks");
  setMode("check", "fail-once bad node");
  test_log::buffer().clear();
  EXPECT_THROW(async::blockOn(core().reloadWithNodes(nodes(3), false)), SingboxConfigException);
  // The text is the service's own log message for a configuration the core refuses.
  EXPECT_EQ(logLinesWith("核心拒载配置"), 1) << "the rejection is logged once";
  std::ifstream checks(control + "/checks");
  int checked = 0;
  for (std::string line; std::getline(checks, line);) ++checked;
  EXPECT_EQ(checked, 1) << "no second check";
  EXPECT_EQ(test_env::readFile(support + "/config.json.tmp").find("香港 3"), std::string::npos)
      << "the rejected node list never reaches the core's file";
  EXPECT_EQ(core().pid(), pid);

  // A restart after that starts with the nodes the core still serves.
  setMode("check", "ok");
  // The restart uses the kept node list. It must still be the two nodes from the start, as a list
  // the core refused may not replace them: "香港 2" is in the file and "香港 3" is not.
  ASSERT_TRUE(async::blockOn(core().restartCore()));
  EXPECT_EQ(test_env::readFile(support + "/config.json.tmp").find("香港 3"), std::string::npos);
  EXPECT_NE(test_env::readFile(support + "/config.json.tmp").find("香港 2"), std::string::npos);
}

TEST_F(EngineTest, ReloadErrorsAndTheEnhancedModeFlagAfterACoreThatDiesOnTheReload) {
  EXPECT_EQ(errorKeyOf(core().reloadWithNodes(nodes(2), false)), "singbox.reload_no_config")
      << "no core was ever started";

  // The enhanced mode runs the privileged copy of the core.
  const std::string privileged = test_env::freshDir("privileged");
  fs::copy_file(support + "/core", privileged + "/core");
  core().privilegedDir = privileged;
  async::blockOn(core().connectWithNodes(nodes(2), true));
  ASSERT_TRUE(core().tunEnabled);
  // The core must notice the signal, end (a sanitizer build checks for leaks first) and be
  // reaped within the wait: on a loaded machine that takes longer than the shortened default.
  core().timings.reloadWait = std::chrono::milliseconds(2000);
  // Set after the launch: the running fake looks up its mode when the reload signal arrives, so
  // the start itself was a normal one.
  setMode("run", "die-on-hup");
  EXPECT_EQ(errorKeyOf(core().reloadWithNodes(nodes(3), false)), "singbox.reload_crashed");
  // The failed reload asked for TUN off with its second argument. The flag has to return to what
  // it was before the call, so that a later start knows which mode was in use.
  EXPECT_TRUE(core().tunEnabled) << "the flag of the core that was running comes back";
  EXPECT_FALSE(core().isRunning());
}

// Covers three ways a restart can fail: no node list (false), a refused check (exception) and a
// start that fails after the stop (false). None of them may raise the counter, which only the one
// good restart moves to 1.
TEST_F(EngineTest, TheRestartNotificationFollowsSuccessfulRestartsOnly) {
  int notified = 0;
  core().onCoreRestarted = [&] { ++notified; };
  EXPECT_FALSE(async::blockOn(core().restartCore())) << "no node list yet";
  EXPECT_EQ(notified, 0);

  async::blockOn(core().connectWithNodes(nodes(2)));
  EXPECT_TRUE(async::blockOn(core().restartCore()));
  EXPECT_EQ(notified, 1);

  setMode("check", "fail refused");
  EXPECT_THROW(async::blockOn(core().restartCore()), SingboxConfigException);
  // The check has to pass again, or the restart would end there and not reach the failing launch.
  setMode("check", "ok");
  setMode("run", "exit FATAL[0000] cannot start");
  EXPECT_FALSE(async::blockOn(core().restartCore())) << "the start after the stop failed";
  EXPECT_EQ(notified, 1);
}

TEST_F(EngineTest, TheStrayCleanUpSignalsOnlyWhatIsStillOurCore) {
  const std::string config = support + "/config.json.tmp";
  std::ofstream(config) << "{}";
  // A tool of the user's whose command line names our support directory: pgrep finds it, but
  // it is no core of ours.
  const std::string tool = test_env::freshDir("tools") + "/tool";
  // The trailing "true" keeps the shell from replacing itself with sleep. The process then keeps
  // the command line that names the support directory, which the test depends on.
  std::ofstream(tool) << "#!/bin/sh\nsleep 30; true\n";
  fs::permissions(tool, fs::perms::owner_all);
  proc::SpawnOptions options;
  std::vector<std::string> toolArgv{tool, "run", "-c", config};
  auto other = proc::Child::spawn(toolArgv, options);
  // A stray core that, told to stop, turns into another program under the same PID: by the
  // time SIGKILL would follow, that PID is not ours to kill.
  setMode("run", "exec-on-term");
  std::vector<std::string> strayArgv{support + "/core", "run", "-c", config};
  auto stray = proc::Child::spawn(strayArgv, options);
  // Waits until the fake has recorded its pid; signalled earlier, it might not yet be ready to
  // carry out its mode.
  async::pumpUntil([&] { return launches().size() == 1; }, std::chrono::milliseconds(3000));
  ASSERT_EQ(launches().size(), 1u);

  async::blockOn(client::singbox_detail::killOrphanedDesktopProcesses(core()));
  EXPECT_TRUE(other->running()) << "a same-user process that is not our core survives";
  EXPECT_TRUE(stray->running()) << "no SIGKILL for a PID that became another program";
  // The clean-up was meant to spare both processes, so the test has to end them itself.
  other->signal(SIGKILL);
  stray->signal(SIGKILL);
}

// The held core has the same program and the same support directory as a stray would have, so the
// clean-up has to tell them apart by what the service itself holds.
TEST_F(EngineTest, TheStrayCleanUpNeverTakesTheCoreThisClientHolds) {
  async::blockOn(core().connectWithNodes(nodes()));
  const int held = core().pid();
  async::blockOn(client::singbox_detail::killOrphanedDesktopProcesses(core()));
  EXPECT_TRUE(alive(held)) << "the client's own live core was stopped as a stray";
  EXPECT_EQ(core().pid(), held);
  EXPECT_TRUE(core().isRunning());
}

namespace {
// Set for the copy of this test program that stands for another running client.
const char* const kOtherClientCore = "CORE_TEST_OTHER_CLIENT_CORE";

// A file with the text once it is whole.
bool fileHolds(const std::string& path) { return fs::exists(path) && !test_env::readFile(path).empty(); }
}  // namespace

// Run only as the other client: starts a core on the files it is given and waits to be killed.
TEST(OtherClient, DISABLED_HoldsACoreOnTheGivenFiles) {
  // The DISABLED_ prefix keeps this out of ordinary runs. If someone runs the disabled tests by
  // hand, the unset variable makes it skip.
  const char* report = std::getenv(kOtherClientCore);
  if (!report) GTEST_SKIP() << "run by TheStrayCleanUpLeavesTheCoreOfAnotherRunningClient";
  const std::string program = std::getenv("CORE_TEST_PROGRAM");
  const std::string config = std::getenv("CORE_TEST_CONFIG");
  std::vector<std::string> argv{program, "run", "-c", config};
  auto core = proc::Child::spawn(argv);
  {
    // The pid is written under another name first and renamed when complete, so the waiting test
    // cannot read half a number. The inner block closes the stream, and so flushes it, before the
    // rename.
    std::ofstream out(std::string(report) + ".part");
    out << core->pid();
  }
  fs::rename(std::string(report) + ".part", report);
  // Keeps this process alive as the parent of its core until the test kills it.
  async::blockOn(core->wait());
}

TEST_F(EngineTest, TheStrayCleanUpLeavesTheCoreOfAnotherRunningClient) {
  const std::string config = support + "/config.json.tmp";
  std::ofstream(config) << "{}";
  const std::string report = test_env::freshDir("other-client") + "/core.pid";
  std::error_code ec;
  // The link points to the running test program, so the other client is a second copy of this very
  // binary.
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  proc::SpawnOptions options;
  // The copy runs its one test whichever shard of this program it was started from.
  options.env = {{kOtherClientCore, report},
                 {"CORE_TEST_PROGRAM", support + "/core"},
                 {"CORE_TEST_CONFIG", config},
                 {"GTEST_TOTAL_SHARDS", "1"},
                 {"GTEST_SHARD_INDEX", "0"}};
  std::vector<std::string> argv{self, "--gtest_also_run_disabled_tests",
                                "--gtest_filter=OtherClient.DISABLED_HoldsACoreOnTheGivenFiles"};
  auto other = proc::Child::spawn(argv, options);
  ASSERT_TRUE(async::pumpUntil([&] { return fileHolds(report); }, std::chrono::seconds(30))) << other->stdoutTail();
  const int otherCore = std::stoi(test_env::readFile(report));
  // The report comes from the other client, this entry from its core. Waiting for both makes sure
  // that the core really runs before the clean-up looks for it.
  ASSERT_TRUE(async::pumpUntil([&] { return launches().size() == 1; }, std::chrono::seconds(10)));

  async::blockOn(client::singbox_detail::killOrphanedDesktopProcesses(core()));
  EXPECT_TRUE(alive(otherCore)) << "the core of a client that still runs was taken for a stray";

  // Its client gone, the same core is a stray.
  other->signal(SIGKILL);
  // Waiting reaps the killed client, so the second clean-up does not meet a remnant of it that
  // still looks like a process.
  async::blockOn(other->wait());
  async::blockOn(client::singbox_detail::killOrphanedDesktopProcesses(core()));
  waitGone(otherCore);
  EXPECT_FALSE(alive(otherCore)) << "a core whose client is gone stays";
}

namespace {
// Start-up's stop of a core left by an earlier run, let go by the test.
async::Task<void> stopOnceReleased(client::SingboxService* core, async::Event* release) {
  // Parks the stop until the test sets the event, which leaves the test to choose when the
  // leftover is dealt with. Both pointers must stay valid until the task has ended.
  co_await release->wait();
  co_await core->stop();
}
}  // namespace

TEST_F(EngineTest, AStartAskedForDuringStartUpsLeftoverStopWaitsForItAndOutlivesItsStrayLook) {
  const std::string config = support + "/config.json.tmp";
  std::ofstream(config) << "{}";
  proc::SpawnOptions options;
  std::vector<std::string> strayArgv{support + "/core", "run", "-c", config};
  auto stray = proc::Child::spawn(strayArgv, options);
  async::pumpUntil([&] { return launches().size() == 1; }, std::chrono::milliseconds(3000));
  ASSERT_EQ(launches().size(), 1u);

  async::Scope scope;
  async::Event release;
  async::Shared<void> leftoverStop = scope.start(stopOnceReleased(&core(), &release));
  // Must come before the start below: a start asked for earlier would not know of the stop it has
  // to wait for.
  core().holdStartsUntil(leftoverStop);
  auto start = scope.start(core().connectWithNodes(nodes()));
  // The start has gone as far as it goes without the stop: no check, no launch.
  async::drainMainContext();
  // The drain above gave the start every chance to run, so a missing "checks" file means that it
  // is being held and not merely that it has had no turn yet.
  EXPECT_FALSE(fs::exists(control + "/checks")) << "a check ran before the stop had";
  // The one launch is the stray itself.
  EXPECT_EQ(launches().size(), 1u) << "a core launched before the stop had run";
  EXPECT_FALSE(core().isRunning());

  release.set();
  async::blockOn(start.join());
  EXPECT_TRUE(leftoverStop.done());
  EXPECT_FALSE(stray->running()) << "the look for strays did not run";
  // The stray is the first entry and the new core the second, which is why the pid is compared
  // with launches()[1] below.
  ASSERT_EQ(launches().size(), 2u);
  EXPECT_TRUE(core().isRunning()) << "the new core was taken for a stray";
  EXPECT_EQ(core().pid(), launches()[1]);
}

TEST(CacheHolders, AProcessThatEndsWhileItIsLookedAtIsSkipped) {
  // A copy of /proc as the scan sees it: one process holding the file, one whose fd directory
  // is already gone, entries that are no processes, and ourselves.
  const std::string root = test_env::freshDir("proc");
  const std::string file = test_env::freshDir("files") + "/cache.db";
  std::ofstream(file) << "x";
  fs::create_directories(root + "/4242/fd");
  fs::create_symlink("/dev/null", root + "/4242/fd/0");
  fs::create_symlink(file, root + "/4242/fd/7");
  fs::create_directories(root + "/4343");
  fs::create_directories(root + "/self/fd");
  fs::create_symlink(file, root + "/self/fd/3");
  fs::create_directories(root + "/" + std::to_string(::getpid()) + "/fd");
  fs::create_symlink(file, root + "/" + std::to_string(::getpid()) + "/fd/5");
  // Only 4242 qualifies: its descriptor 0 points elsewhere but 7 leads to the file. 4343 has no fd
  // directory and must be skipped without an error, "self" is not a number, and the last entry is
  // our own pid.
  EXPECT_EQ(core_probes::procHoldersOf(file, root), (std::vector<int>{4242}));

  // The real one never names us, even while we hold the file open.
  int fd = ::open(file.c_str(), O_RDONLY);
  // With no root given the scan reads the real /proc. This process is the one that has the file
  // open, so leaving itself out gives an empty list.
  EXPECT_TRUE(core_probes::procHoldersOf(file).empty());
  ::close(fd);
}

}  // namespace core_lifecycle_test
