#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include "client/services/singbox/singbox_config_exception.h"
#include "client/services/singbox/singbox_clash_api.h"
#include "client/services/singbox/singbox_errors.h"
#include "core_fixture.h"
#include "platform/async/time.h"
#include "platform/process/process.h"

using namespace client;
using core_test::EngineTest;
namespace fs = std::filesystem;

namespace {
bool alive(int pid) { return ::kill(pid, 0) == 0; }

void waitGone(int pid) {
  async::pumpUntil([&] { return !alive(pid); }, std::chrono::milliseconds(3000));
}
}  // namespace

TEST_F(EngineTest, StartIsCountedWhenTheCoreIsAliveAfterTheProbeAndStopInterruptsIt) {
  async::blockOn(SingboxService::connectWithNodes(nodes()));
  ASSERT_TRUE(SingboxService::isRunning());
  ASSERT_EQ(launches().size(), 1u);
  const int pid = launches()[0];
  EXPECT_EQ(SingboxService::pid(), pid);
  // The stored configuration is encrypted; the plain copy goes away shortly after the start.
  std::ifstream stored(support + "/config.json");
  std::string text((std::istreambuf_iterator<char>(stored)), {});
  EXPECT_EQ(text.find("\"outbounds\""), std::string::npos);
  EXPECT_FALSE(text.empty());
  async::blockOn(async::sleep(std::chrono::milliseconds(600)));
  EXPECT_FALSE(fs::exists(support + "/config.json.tmp"));
  EXPECT_FALSE(SingboxService::coreMissing());

  async::blockOn(SingboxService::stop());
  EXPECT_FALSE(SingboxService::isRunning());
  waitGone(pid);
  EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(SingboxService::coreMissing()) << "a stopped core is not missing";
}

TEST_F(EngineTest, EarlyExitFailsWithTheLastStandardErrorLine) {
  setMode("run", "exit FATAL[0000] decode config: unknown field \"x\"");
  try {
    async::blockOn(SingboxService::connectWithNodes(nodes()));
    FAIL() << "the start must fail";
  } catch (const SingboxError& e) {
    EXPECT_EQ(e.key(), "singbox.start_failed_detail");
    EXPECT_NE(std::string(e.what()).find("unknown field \"x\""), std::string::npos) << e.what();
  }
  EXPECT_EQ(launches().size(), 1u) << "an unknown field is no reason for a second launch";
  EXPECT_FALSE(SingboxService::isRunning());
  EXPECT_TRUE(SingboxService::coreMissing()) << "the watchdog should try again";
}

TEST_F(EngineTest, ADamagedCacheFileIsClearedAndTheCoreLaunchedExactlyTwice) {
  setMode("run", "cache-once");
  std::ofstream(support + "/cache.db") << "damaged";
  std::ofstream(support + "/cache.db-wal") << "x";
  async::blockOn(SingboxService::connectWithNodes(nodes()));
  EXPECT_TRUE(SingboxService::isRunning());
  EXPECT_EQ(launches().size(), 2u);
  EXPECT_FALSE(fs::exists(support + "/cache.db-wal"));
}

TEST_F(EngineTest, ACheckThatFailsLaunchesNothingAndOneThatHangsCountsAsPassed) {
  setMode("check", "fail unknown outbound type: foo");
  try {
    async::blockOn(SingboxService::connectWithNodes(nodes(), true));
    FAIL() << "the check must reject";
  } catch (const SingboxConfigException& e) {
    EXPECT_EQ(e.message, "FATAL[0000] unknown outbound type: foo") << "colour codes removed";
    EXPECT_FALSE(e.userConfigSuspected);
  }
  EXPECT_TRUE(launches().empty());
  EXPECT_FALSE(SingboxService::tunEnabled) << "a rejected start keeps the TUN flag";
  EXPECT_TRUE(fs::is_empty(support) || !fs::exists(support + "/config.json.check"));

  setMode("check", "hang");
  async::blockOn(SingboxService::connectWithNodes(nodes()));
  EXPECT_TRUE(SingboxService::isRunning());
  for (const auto& entry : fs::directory_iterator(support)) {
    EXPECT_EQ(entry.path().filename().string().find(".check"), std::string::npos) << "check copies are removed";
  }
}

TEST_F(EngineTest, AStopKillsACoreThatIgnoresTheInterrupt) {
  setMode("run", "ignore-int");
  async::blockOn(SingboxService::connectWithNodes(nodes()));
  const int pid = launches().at(0);
  async::blockOn(SingboxService::stop());
  waitGone(pid);
  EXPECT_FALSE(alive(pid));
}

TEST_F(EngineTest, ACoreThatDiedIsMissingOnlyWhileNothingIsInProgress) {
  async::blockOn(SingboxService::connectWithNodes(nodes()));
  const int pid = launches().at(0);
  ::kill(pid, SIGKILL);
  async::pumpUntil([] { return !SingboxService::isRunning(true); }, std::chrono::milliseconds(3000));
  EXPECT_TRUE(SingboxService::coreMissing());
  // While a start runs, the gap is not reported.
  async::Scope scope;
  auto start = scope.start(SingboxService::connectWithNodes(nodes()));
  EXPECT_FALSE(SingboxService::coreMissing());
  async::blockOn(start.join());
  EXPECT_FALSE(SingboxService::coreMissing());
}

TEST_F(EngineTest, AStopDuringAStartLeavesNoCoreRunning) {
  async::Scope scope;
  auto start = scope.start(SingboxService::connectWithNodes(nodes()));
  // Let the start reach its launch, then stop.
  async::pumpUntil([&] { return !launches().empty(); }, std::chrono::milliseconds(3000));
  async::blockOn(SingboxService::stop());
  EXPECT_THROW(async::blockOn(start.join()), std::runtime_error);
  for (int pid : launches()) waitGone(pid);
  for (int pid : launches()) EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(SingboxService::isRunning());
}

TEST_F(EngineTest, TwoStartsWithinTheCleanupDelayKeepTheNewerPlainConfiguration) {
  auto& t = singboxTimings();
  t.configCleanup = std::chrono::milliseconds(1500);
  async::blockOn(SingboxService::connectWithNodes(nodes()));
  async::blockOn(async::sleep(std::chrono::milliseconds(700)));
  async::blockOn(SingboxService::connectWithNodes(nodes(3), false, true));
  // The first start's timer fires now; the second start's file must survive it.
  async::blockOn(async::sleep(std::chrono::milliseconds(900)));
  EXPECT_TRUE(fs::exists(support + "/config.json.tmp"));
  async::blockOn(async::sleep(std::chrono::milliseconds(1200)));
  EXPECT_FALSE(fs::exists(support + "/config.json.tmp"));
}

TEST_F(EngineTest, ExitShutdownReportsThreeStepsAndTheNextStartLogsItOnce) {
  async::blockOn(SingboxService::connectWithNodes(nodes()));
  const int pid = launches().at(0);
  async::blockOn(SingboxService::shutdownForExit());
  waitGone(pid);
  EXPECT_FALSE(alive(pid));
  auto report = prefs::Store::instance().getString("last_exit_report");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->rfind("total ", 0), 0u) << *report;
  for (const char* step : {"proxy ", "dns ", "core "}) EXPECT_NE(report->find(step), std::string::npos) << *report;
  // No system-proxy plug-in is connected here, but no proxy was ever set: nothing to clear.
  EXPECT_EQ(report->find("FAILED"), std::string::npos) << *report;

  async::blockOn(SingboxService::logLastExitReport());
  EXPECT_FALSE(prefs::Store::instance().getString("last_exit_report"));
  async::blockOn(SingboxService::logLastExitReport());
}

TEST_F(EngineTest, ExitWithACoreThatNeverStopsStaysWithinItsLimit) {
  setMode("run", "ignore-int");
  auto& t = singboxTimings();
  t.exitStopGrace = std::chrono::milliseconds(200);
  t.killWait = std::chrono::milliseconds(200);
  async::blockOn(SingboxService::connectWithNodes(nodes()));
  auto started = std::chrono::steady_clock::now();
  async::blockOn(SingboxService::shutdownForExit());
  EXPECT_LT(std::chrono::steady_clock::now() - started, t.exitCoreLimit + std::chrono::milliseconds(500));
  waitGone(launches().at(0));
}

TEST_F(EngineTest, PortsDefaultTakenMovesQuietlyCustomTakenRaisesTheNotice) {
  const int custom = someFreePort();
  // A listener that is not a core: nothing to clean up, so the next port is used.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(custom));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::listen(fd, 1);

  int got = async::blockOn(SingboxService::_claimMixedPort(custom));
  EXPECT_NE(got, custom);
  EXPECT_FALSE(SingboxService::mixedPortFallback.value()) << "not the user's custom port: no notice";

  async::blockOn(prefs::Store::instance().setInt("mixed_port", custom));
  EXPECT_EQ(SingboxService::preferredMixedPort(), custom);
  got = async::blockOn(SingboxService::_claimMixedPort(custom));
  ASSERT_TRUE(SingboxService::mixedPortFallback.value());
  EXPECT_EQ(SingboxService::mixedPortFallback.value()->wanted, custom);
  EXPECT_EQ(SingboxService::mixedPortFallback.value()->actual, got);
  ::close(fd);

  for (int bad : {1023, 65536}) {
    async::blockOn(prefs::Store::instance().setInt("mixed_port", bad));
    EXPECT_EQ(SingboxService::customMixedPort(), std::nullopt);
    EXPECT_EQ(SingboxService::preferredMixedPort(), SingboxService::kDefaultMixedPort);
  }
}

TEST_F(EngineTest, AStrayCoreHoldingThePortIsStoppedAndThePortTaken) {
  const int port = someFreePort();
  async::blockOn(prefs::Store::instance().setInt("mixed_port", port));
  // An earlier run's core: our program, our support directory, holding the port.
  std::string config = support + "/config.json.tmp";
  std::ofstream(config) << R"({"inbounds":[{"type":"mixed","listen_port":)" << port << "}]}";
  proc::SpawnOptions options;
  std::vector<std::string> argv{support + "/core", "run", "-c", config};
  auto stray = proc::Child::spawn(argv, options);
  async::pumpUntil([&] { return !SingboxService::isPortFree(port); }, std::chrono::milliseconds(3000));
  ASSERT_FALSE(SingboxService::isPortFree(port));

  int got = async::blockOn(SingboxService::_claimMixedPort(port));
  EXPECT_EQ(got, port);
  EXPECT_FALSE(SingboxService::mixedPortFallback.value());
  EXPECT_FALSE(stray->running());
}

TEST_F(EngineTest, ALockedCacheFileMovesThisStartToTheNextFreeName) {
  std::string normal = support + "/cache.db";
  std::ofstream(normal) << "x";
  int holder = ::open(normal.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(async::blockOn(SingboxService::_prepareCacheFile()), support + "/cache.2.db");
  EXPECT_TRUE(async::blockOn(SingboxService::_unixCacheHolders(normal)).empty()) << "never our own PID";
  // While the alternative is in use, a clear takes it along with the normal file's family.
  std::ofstream(support + "/cache.2.db") << "x";
  SingboxService::_clearCacheFile();
  EXPECT_FALSE(fs::exists(support + "/cache.2.db"));
  EXPECT_FALSE(fs::exists(normal));
  ::close(holder);
  EXPECT_EQ(async::blockOn(SingboxService::_prepareCacheFile()), normal);
}

TEST_F(EngineTest, ReloadKeepsTheProcessAndFallsBackToAStartWhenTheCoreDied) {
  async::blockOn(SingboxService::connectWithNodes(nodes(2)));
  const int pid = SingboxService::pid();
  async::blockOn(SingboxService::reloadRunningCore(nodes(3), false));
  EXPECT_EQ(SingboxService::pid(), pid) << "a hot reload keeps the process";
  std::ifstream plain(support + "/config.json.tmp");
  std::string text((std::istreambuf_iterator<char>(plain)), {});
  EXPECT_NE(text.find("香港 3"), std::string::npos) << "the new node list was written";

  ::kill(pid, SIGKILL);
  async::pumpUntil([] { return !SingboxService::isRunning(true); }, std::chrono::milliseconds(3000));
  try {
    async::blockOn(SingboxService::reloadWithNodes(nodes(2), false));
    FAIL();
  } catch (const SingboxError& e) {
    EXPECT_EQ(e.key(), "singbox.process_missing");
  }
  async::blockOn(SingboxService::reloadRunningCore(nodes(2), false));
  EXPECT_TRUE(SingboxService::isRunning());
  EXPECT_NE(SingboxService::pid(), pid);
}

TEST_F(EngineTest, AReloadTheCoreRejectsKeepsTheOldCoreRunning) {
  async::blockOn(SingboxService::connectWithNodes(nodes(2)));
  const int pid = SingboxService::pid();
  setMode("check", "fail bad node");
  EXPECT_THROW(async::blockOn(SingboxService::reloadRunningCore(nodes(3), false)), SingboxConfigException);
  EXPECT_EQ(SingboxService::pid(), pid);
  EXPECT_TRUE(SingboxService::isRunning());
}

TEST_F(EngineTest, RestartBlamesTheUsersRuleAndKeepsTheOldCore) {
  async::blockOn(SingboxService::connectWithNodes(nodes(2)));
  const int pid = SingboxService::pid();
  EXPECT_TRUE(async::blockOn(SingboxService::restartCore()));
  EXPECT_NE(SingboxService::pid(), pid) << "a restart stops and starts";
  const int restarted = SingboxService::pid();

  // A rule the core refuses: the configuration without the user's entries passes.
  std::string rules = R"([{"type":"domain_suffix","value":"user-rule.example","comment":"","outbound":"direct","enabled":true}])";
  async::blockOn(prefs::Store::instance().setString("custom_routing_rules", rules));
  setMode("check", "fail-if user-rule.example rule refused");
  try {
    async::blockOn(SingboxService::restartCore());
    FAIL();
  } catch (const SingboxConfigException& e) {
    EXPECT_TRUE(e.userConfigSuspected);
    EXPECT_NE(e.message.find("rule refused"), std::string::npos);
  }
  EXPECT_EQ(SingboxService::pid(), restarted) << "the old core keeps running";

  SingboxService::resetForTests();
  EXPECT_FALSE(async::blockOn(SingboxService::restartCore())) << "no node list kept";
}

TEST_F(EngineTest, TheBundledCoreRunsTheGeneratedConfigurationAndAnswersOnItsControlApi) {
  const std::string bundled = std::string(CLIENT_BUNDLE_DIR) + "/assets/singbox/sing-box";
  if (!fs::exists(bundled)) GTEST_SKIP() << "no core program in the bundle";
  fs::copy_file(bundled, support + "/core", fs::copy_options::overwrite_existing);
  setenv("STANDIN_MAX_LIFETIME", "60", 1);
  async::blockOn(SingboxService::connectWithNodes(nodes(3)));
  ASSERT_TRUE(SingboxService::isRunning());
  auto configs = async::blockOn(SingboxClashApi::fetchClashConfig());
  ASSERT_TRUE(configs) << "the control API answers with the start's secret";
  EXPECT_FALSE(configs->value("mode", "").empty());
  async::blockOn(SingboxClashApi::switchNode("香港 2"));
  EXPECT_EQ(async::blockOn(SingboxClashApi::fetchGroupNow("节点选择")), "香港 2");
  EXPECT_FALSE(SingboxService::isPortFree(SingboxService::mixedPort)) << "the mixed inbound listens";

  async::blockOn(SingboxService::reloadRunningCore(nodes(2), false));
  EXPECT_TRUE(async::blockOn(SingboxClashApi::fetchClashConfig())) << "a reload keeps the secret the core has";
  async::blockOn(SingboxService::stop());
  EXPECT_FALSE(SingboxService::isRunning());
  unsetenv("STANDIN_MAX_LIFETIME");
}
