// The real program started after a bad end: a client killed with the system proxy on, whose
// core still runs, and preference and cache files damaged on disk. Start-up must clean up after
// the old process and reach its first screen.
#include <csignal>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include <glib/gstdio.h>

#include "app_info/app_info.h"
#include "e2e/home/home_e2e_fixture.h"
#include "program_run.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using faults_test::ProgramDirs;
using faults_test::ProgramRun;
using home_e2e::HomeEndToEnd;

const std::string kSignedOut = "[Startup] signed out, API: ";
const std::string kSignedIn = "[Startup] signed in, API: ";
const std::string kProxyReset = "[Startup] system proxy reset done";
// Set for the copy of this test program that holds a session until it is killed.
const char* const kHolderReport = "FAULTS_HOLDER_REPORT";

std::string testProgram() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
}

// Run only as the killed copy: signs in, turns the system proxy on, tells where its data is and
// which core it runs, then waits for its SIGKILL.
TEST_F(HomeEndToEnd, DISABLED_HoldsASessionWithTheSystemProxyOnUntilKilled) {
  const char* report = std::getenv(kHolderReport);
  if (!report) GTEST_SKIP() << "run by ClientKilledWithTheSystemProxyOn";
  ASSERT_NO_FATAL_FAILURE(signInUntilCoreRuns());
  real_input::click(find("home-tile-system-proxy"));
  const int port = client::SingboxService::mixedPort;
  ASSERT_TRUE(async::pumpUntil(
      [&] { return home_e2e::gsettingsGet("org.gnome.system.proxy.socks", "port") == std::to_string(port); }, 10s));
  nlohmann::json where{{"home", std::getenv("HOME")},
                       {"data", std::getenv("XDG_DATA_HOME")},
                       {"config", std::getenv("XDG_CONFIG_HOME")},
                       {"core", client::SingboxService::pid()},
                       {"port", port}};
  {
    std::ofstream out(std::string(report) + ".part");
    out << where.dump();
  }
  fs::rename(std::string(report) + ".part", report);
  // The test that started this copy kills it; should that test go first, this copy goes too.
  async::pumpUntil([parent = ::getppid()] { return ::getppid() != parent; }, 120s);
  FAIL() << "not killed";
}

TEST(RestartFaults, ClientKilledWithTheSystemProxyOnLeavesNothingAfterTheNextStart) {
  if (!test_env::canIsolateNetwork()) GTEST_SKIP() << "cannot give the program a network namespace";
  const std::string report = test_env::freshDir("holder") + "/where.json";
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
  g_subprocess_launcher_setenv(launcher, kHolderReport, report.c_str(), TRUE);
  GError* error = nullptr;
  GSubprocess* holder = g_subprocess_launcher_spawn(
      launcher, &error, testProgram().c_str(), "--gtest_also_run_disabled_tests",
      "--gtest_filter=HomeEndToEnd.DISABLED_HoldsASessionWithTheSystemProxyOnUntilKilled", nullptr);
  g_object_unref(launcher);
  ASSERT_TRUE(holder) << (error ? error->message : "spawn failed");
  const bool ready = async::pumpUntil([&] { return fs::exists(report) || !g_subprocess_get_identifier(holder); }, 90s) &&
                     fs::exists(report);
  if (!ready) {
    g_subprocess_force_exit(holder);
    g_subprocess_wait(holder, nullptr, nullptr);
  }
  ASSERT_TRUE(ready) << "the session holder did not get the system proxy on";
  const nlohmann::json where = nlohmann::json::parse(test_env::readFile(report));
  const ProgramDirs dirs{where["home"].get<std::string>(), where["data"].get<std::string>(),
                         where["config"].get<std::string>()};
  const int core = where["core"].get<int>();
  ASSERT_EQ(faults_test::keyfileValue(dirs.config, "system/proxy", "mode"), "'manual'");

  g_subprocess_send_signal(holder, SIGKILL);
  g_subprocess_wait(holder, nullptr, nullptr);
  g_object_unref(holder);
  EXPECT_TRUE(faults_test::processAlive(core)) << "the killed client's core outlives it";
  EXPECT_EQ(faults_test::keyfileValue(dirs.config, "system/proxy", "mode"), "'manual'");

  ProgramRun program(dirs);
  EXPECT_TRUE(program.waitForOutput(kProxyReset)) << program.output();
  const std::string mode = faults_test::keyfileValue(dirs.config, "system/proxy", "mode");
  EXPECT_TRUE(mode.empty() || mode == "'none'") << mode;
  // The stray core is stopped once the first screen is drawn.
  EXPECT_TRUE(program.waitForOutput(kSignedIn)) << program.output();
  EXPECT_TRUE(async::pumpUntil([&] { return !faults_test::processAlive(core); }, 10s)) << program.output();
  EXPECT_EQ(program.terminate(), 0) << program.output();
  if (faults_test::processAlive(core)) ::kill(core, SIGKILL);
  std::error_code ignored;
  fs::remove_all(fs::path(dirs.data).parent_path(), ignored);
}

struct Damage {
  const char* name;
  std::string bytes;
};

class DamagedFiles : public testing::TestWithParam<Damage> {};

// A damaged preference file is set aside (never silently overwritten) and the program starts on
// fresh preferences; the damaged offline cache beside it is not read before a sign-in.
TEST_P(DamagedFiles, TheProgramSetsTheDamagedPreferencesAsideAndReachesItsFirstScreen) {
  if (!test_env::canIsolateNetwork()) GTEST_SKIP() << "cannot give the program a network namespace";
  const std::string root = test_env::freshDir("damaged");
  const ProgramDirs dirs{root + "/home", root + "/data", root + "/config"};
  const std::string support = dirs.data + "/" + app_info::supportDirName();
  fs::create_directories(support);
  fs::create_directories(dirs.home);
  fs::permissions(support, fs::perms::owner_all);
  std::ofstream(support + "/preferences.json", std::ios::binary) << GetParam().bytes;
  std::ofstream(support + "/offline_cache.json", std::ios::binary) << GetParam().bytes;

  ProgramRun program(dirs);
  EXPECT_TRUE(program.waitForOutput(kSignedOut)) << program.output();
  EXPECT_TRUE(program.running());
  EXPECT_EQ(test_env::readFile(support + "/preferences.json.corrupt"), GetParam().bytes);
  EXPECT_EQ(program.terminate(), 0) << program.output();
  // What the program wrote after start is a sound store again.
  const std::string written = test_env::readFile(support + "/preferences.json");
  EXPECT_TRUE(written.empty() || nlohmann::json::parse(written, nullptr, false).is_object()) << written;
}

std::string deeplyNested() { return std::string(100000, '[') + std::string(100000, ']'); }

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedFiles,
                         testing::Values(Damage{"Truncated", "{\"theme_mode\": \"dark\", \"auth_tok"},
                                         Damage{"NulBytes", std::string("{\"a\":\0\"b\"}", 10)},
                                         Damage{"DeeplyNested", deeplyNested()}),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
