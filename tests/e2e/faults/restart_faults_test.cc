// The real program started after a bad end: a client killed with the system proxy on, whose
// core still runs, and preference and cache files damaged on disk. Start-up must clean up after
// the old process and reach its first screen.
#include <csignal>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <glib/gstdio.h>

#include "app_info/app_info.h"
#include "client/services/instance_lock.h"
#include "platform/http/client.h"
#include "platform/process/process.h"
#include "support/core/fake_http_server.h"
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

// A copy of this test program running only the disabled test `name`, with `report` in the
// environment variable `variable`.
// What it prints goes to `report` + ".out", for the test that started it to show when it fails.
GSubprocess* spawnTestCopy(const std::string& name, const char* variable, const std::string& report) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
  g_subprocess_launcher_set_stdout_file_path(launcher, (report + ".out").c_str());
  g_subprocess_launcher_setenv(launcher, variable, report.c_str(), TRUE);
  // The copy runs its one test whichever shard of this program it was started from.
  for (const char* shard : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"})
    g_subprocess_launcher_unsetenv(launcher, shard);
  const std::string filter = "--gtest_filter=" + name;
  GError* error = nullptr;
  GSubprocess* copy = g_subprocess_launcher_spawn(launcher, &error, testProgram().c_str(),
                                                  "--gtest_also_run_disabled_tests", filter.c_str(), nullptr);
  g_object_unref(launcher);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  return copy;
}

// Writes what a copy tells its parent, whole or not at all.
void writeReport(const std::string& path, const nlohmann::json& what) {
  {
    std::ofstream out(path + ".part");
    out << what.dump();
  }
  fs::rename(path + ".part", path);
}

// Ends a copy of this program.
void endCopy(GSubprocess* copy) {
  g_subprocess_send_signal(copy, SIGKILL);
  g_subprocess_wait(copy, nullptr, nullptr);
  g_object_unref(copy);
}

// Run only as the killed copy: signs in, turns the system proxy on, tells where its data is and
// which core it runs, then waits for its SIGKILL.
TEST_F(HomeEndToEnd, DISABLED_HoldsASessionWithTheSystemProxyOnUntilKilled) {
  const char* report = std::getenv(kHolderReport);
  if (!report) GTEST_SKIP() << "run by ClientKilledWithTheSystemProxyOn";
  ASSERT_NO_FATAL_FAILURE(signInUntilCoreRuns());
  real_input::click(find("home-tile-system-proxy"));
  const int port = core().mixedPort;
  ASSERT_TRUE(async::pumpUntil(
      [&] { return home_e2e::gsettingsGet("org.gnome.system.proxy.socks", "port") == std::to_string(port); }, 10s));
  nlohmann::json where{{"home", std::getenv("HOME")},
                       {"data", std::getenv("XDG_DATA_HOME")},
                       {"config", std::getenv("XDG_CONFIG_HOME")},
                       {"core", core().pid()},
                       {"port", port}};
  writeReport(report, where);
  // The test that started this copy kills it; should that test go first, this copy goes too.
  async::pumpUntil([parent = ::getppid()] { return ::getppid() != parent; }, 120s);
  FAIL() << "not killed";
}

TEST(RestartFaults, ClientKilledWithTheSystemProxyOnLeavesNothingAfterTheNextStart) {
  if (!test_env::canIsolateNetwork()) GTEST_SKIP() << "cannot give the program a network namespace";
  const std::string report = test_env::freshDir("holder") + "/where.json";
  GSubprocess* holder =
      spawnTestCopy("HomeEndToEnd.DISABLED_HoldsASessionWithTheSystemProxyOnUntilKilled", kHolderReport, report);
  ASSERT_TRUE(holder);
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

  endCopy(holder);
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

// Set for the copy of this test program that stands for the first of two copies.
const char* const kFirstCopyReport = "FAULTS_FIRST_COPY_REPORT";

// Run only as the first copy: takes the client's lock as the program's start does, sends its
// sign-in, says so, waits until its core runs, tells which core and port, then waits for its
// SIGKILL.
TEST_F(HomeEndToEnd, DISABLED_FirstCopyRunsItsCoreUntilKilled) {
  const char* report = std::getenv(kFirstCopyReport);
  if (!report) GTEST_SKIP() << "run by TwoCopiesStartedTogetherKeepOneCoreAndTheFirstCopysTraffic";
  auto lock = client::InstanceLock::acquire(prefs::supportDir());
  ASSERT_TRUE(lock);
  // The sign-in is typed and sent before the second copy is told to start: its window may come
  // up over this one, where a key or a press meant for this one would land.
  ASSERT_NO_FATAL_FAILURE(submitSignIn());
  writeReport(std::string(report) + ".locked", {{"home", std::getenv("HOME")},
                                                {"data", std::getenv("XDG_DATA_HOME")},
                                                {"config", std::getenv("XDG_CONFIG_HOME")}});
  ASSERT_NO_FATAL_FAILURE(waitUntilCoreRuns());
  writeReport(report, {{"core", core().pid()}, {"port", core().mixedPort}});
  // The test that started this copy kills it; should that test go first, this copy goes too.
  async::pumpUntil([parent = ::getppid()] { return ::getppid() != parent; }, 240s);
  FAIL() << "not killed";
}

std::vector<int> coresOf(const std::string& support) {
  proc::RunOptions options;
  options.timeout = 10s;
  std::vector<std::string> argv{"pgrep", "-f", "run -c " + support + "/"};
  std::vector<int> pids;
  std::istringstream out(async::blockOn(proc::run(argv, options)).out);
  for (int pid; out >> pid;) pids.push_back(pid);
  return pids;
}

TEST(RestartFaults, TwoCopiesStartedTogetherKeepOneCoreAndTheFirstCopysTraffic) {
  if (!test_env::canIsolateNetwork()) GTEST_SKIP() << "cannot give the program a network namespace";
  const std::string report = test_env::freshDir("first-copy") + "/where.json";
  GSubprocess* first = spawnTestCopy("HomeEndToEnd.DISABLED_FirstCopyRunsItsCoreUntilKilled", kFirstCopyReport, report);
  ASSERT_TRUE(first);
  const bool locked = async::pumpUntil([&] { return fs::exists(report + ".locked"); }, 60s);
  if (!locked) endCopy(first);
  ASSERT_TRUE(locked) << "the first copy did not start:\n" << test_env::readFile(report + ".out");
  const nlohmann::json dirs = nlohmann::json::parse(test_env::readFile(report + ".locked"));
  // The second copy starts while the first is still on its way to its core.
  ProgramRun second(ProgramDirs{dirs["home"].get<std::string>(), dirs["data"].get<std::string>(),
                                dirs["config"].get<std::string>()});
  EXPECT_TRUE(second.waitForOutput("[Startup] the client already runs")) << second.output();
  EXPECT_EQ(second.output().find("stray core"), std::string::npos) << second.output();

  // The copy's own limits end it first when its core does not come up.
  const bool started =
      async::pumpUntil([&] { return fs::exists(report) || !g_subprocess_get_identifier(first); }, 90s) &&
      fs::exists(report);
  if (!started) endCopy(first);
  ASSERT_TRUE(started) << "the first copy's core did not start:\n" << test_env::readFile(report + ".out");
  const nlohmann::json where = nlohmann::json::parse(test_env::readFile(report));
  const int core = where["core"].get<int>();
  const int port = where["port"].get<int>();
  const std::string support = dirs["data"].get<std::string>() + "/" + app_info::supportDirName();

  // A minute of traffic through the first copy's core while the second copy is there.
  test_http::FakeHttpServer page;
  page.reply("/page", 200, "text/plain", "through the first copy");
  http::ClientOptions options;
  options.proxy = http::Proxy::localHttp(static_cast<uint16_t>(port));
  options.connectTimeout = 5s;
  http::Client through(std::move(options));
  const auto end = std::chrono::steady_clock::now() + 60s;
  int answered = 0;
  std::string broken;
  while (std::chrono::steady_clock::now() < end && broken.empty()) {
    http::Request request;
    request.path = page.url() + "/page";
    request.responseType = http::ResponseType::text;
    try {
      http::Response answer = async::blockOn(through.send(request));
      if (answer.body != "through the first copy") broken = answer.body.dump();
    } catch (const std::exception& e) {
      broken = e.what();
    }
    ++answered;
  }
  EXPECT_EQ(broken, "") << "after " << answered << " answers";
  EXPECT_TRUE(faults_test::processAlive(core));
  EXPECT_EQ(coresOf(support), std::vector<int>{core}) << "one core";
  EXPECT_TRUE(second.running() || second.output().find("already runs") != std::string::npos);
  second.terminate();
  endCopy(first);
  if (faults_test::processAlive(core)) ::kill(core, SIGKILL);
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
