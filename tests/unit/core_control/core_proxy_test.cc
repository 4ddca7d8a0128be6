#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "client/services/singbox/singbox_errors.h"
#include "core_fixture.h"
#include "platform/process/process.h"

namespace core_proxy_test {

using namespace client;

using core_test::EngineTest;
namespace fs = std::filesystem;

namespace {

// Records what the plug-in was asked to do, in order.
class FakeProxyControl : public SystemProxyControl {
 public:
  async::Task<void> set(std::string kind, std::string host, int port) override {
    calls.push_back("set " + kind + " " + host + ":" + std::to_string(port));
    if (failSet || kind == failKind) throw PlatformError("plug-in failed");
    co_return;
  }
  async::Task<void> clean(ProxyDesktops desktops) override {
    calls.push_back(std::string("clean") + (desktops.gnome ? " gnome" : "") + (desktops.kde ? " kde" : ""));
    co_return;
  }
  std::vector<std::string> calls;
  bool failSet = false;
  std::string failKind;  // only this kind fails
};

void gsettingsSet(const std::string& schema, const std::string& key, const std::string& value) {
  std::vector<std::string> argv{"gsettings", "set", schema, key, value};
  proc::RunOptions options;
  options.timeout = std::chrono::seconds(5);
  auto result = async::blockOn(proc::run(argv, options));
  ASSERT_EQ(result.exitCode, 0) << result.err;
}

void desktopProxy(const std::string& mode, const std::string& host, int port) {
  gsettingsSet("org.gnome.system.proxy", "mode", mode);
  for (const char* kind : {"http", "https", "socks"}) {
    gsettingsSet(std::string("org.gnome.system.proxy.") + kind, "host", host);
    gsettingsSet(std::string("org.gnome.system.proxy.") + kind, "port", std::to_string(port));
  }
}

class ProxyTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The GNOME judgement alone: a KDE session of the machine's own would add kioslaverc.
    unsetenv("XDG_CURRENT_DESKTOP");
    fake = std::make_shared<FakeProxyControl>();
    SingboxService::setProxyControl(fake);
  }
  std::shared_ptr<FakeProxyControl> fake;
};

}  // namespace

TEST_F(ProxyTest, SetRemembersThePortAndAClearSwitchesOffOnlyWhatIsStillOurs) {
  SingboxService::mixedPort = 12450;
  async::blockOn(SingboxService::setSystemProxy());
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"set http 127.0.0.1:12450", "set https 127.0.0.1:12450",
                                                   "set socks 127.0.0.1:12450"}));
  EXPECT_EQ(prefs::Store::instance().getInt("system_proxy_port"), 12450);
  EXPECT_TRUE(SingboxService::systemProxySetByUs());

  desktopProxy("manual", "127.0.0.1", 12450);
  fake->calls.clear();
  async::blockOn(SingboxService::clearSystemProxy());
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"clean gnome"}));
  EXPECT_EQ(prefs::Store::instance().getInt("system_proxy_port"), 0);
  EXPECT_FALSE(SingboxService::systemProxySetByUs());

  // Since then the user pointed the desktop at a proxy of their own: left alone.
  async::blockOn(SingboxService::setSystemProxy());
  desktopProxy("manual", "localhost", 7890);
  fake->calls.clear();
  async::blockOn(SingboxService::clearSystemProxy());
  EXPECT_TRUE(fake->calls.empty());
  EXPECT_EQ(prefs::Store::instance().getInt("system_proxy_port"), 0);

  // Nothing remembered and nothing set in this run: no read, no write.
  async::blockOn(SingboxService::clearSystemProxy());
  EXPECT_TRUE(fake->calls.empty());
}

TEST_F(ProxyTest, WithNoPortEverRememberedTheLegacyRangeCounts) {
  desktopProxy("manual", "localhost", 12460);
  async::blockOn(SingboxService::clearSystemProxy());
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"clean gnome"}));
  EXPECT_EQ(prefs::Store::instance().getInt("system_proxy_port"), 0);
}

TEST_F(ProxyTest, SetAndClearRunInCallOrderAndAFailedSetKeepsThePortForTheClear) {
  SingboxService::mixedPort = 12451;
  desktopProxy("manual", "127.0.0.1", 12451);
  async::Scope scope;
  auto set = scope.start(SingboxService::setSystemProxy());
  auto clear = scope.start(SingboxService::clearSystemProxy());
  async::blockOn(clear.join());
  async::blockOn(set.join());
  ASSERT_EQ(fake->calls.size(), 4u);
  EXPECT_EQ(fake->calls.back(), "clean gnome");

  fake->calls.clear();
  fake->failSet = true;
  EXPECT_THROW(async::blockOn(SingboxService::setSystemProxy()), PlatformError);
  EXPECT_EQ(prefs::Store::instance().getInt("system_proxy_port"), 12451);
  EXPECT_FALSE(SingboxService::systemProxySetByUs());
  async::blockOn(SingboxService::clearSystemProxy());
  EXPECT_EQ(fake->calls.back(), "clean gnome") << "the remembered port still names the proxy as ours";
}

namespace {
// pkexec stand-in on PATH: answers as $PKEXEC_ANSWER says and records its arguments.
std::string installPkexecStub(const std::string& dir) {
  const std::string path = dir + "/pkexec";
  std::ofstream(path) << "#!/bin/sh\n"
                         "echo \"$@\" > \"$(dirname \"$0\")/pkexec.args\"\n"
                         "case \"$PKEXEC_ANSWER\" in\n"
                         "  granted) exit 0 ;;\n"
                         "  dismissed) echo 'Error executing command as another user: Request dismissed' >&2; exit 126 ;;\n"
                         "  refused) echo 'Error executing command as another user: Not authorized' >&2; exit 127 ;;\n"
                         "  *) echo '  setcap: failed to set capabilities  ' >&2; exit 1 ;;\n"
                         "esac\n";
  fs::permissions(path, fs::perms::owner_all);
  return dir;
}
}  // namespace

TEST_F(EngineTest, TunPermissionThroughTheAuthorisationPrompt) {
  std::string stubs = installPkexecStub(test_env::freshDir("stubs"));
  std::string oldPath = std::getenv("PATH");
  setenv("PATH", (stubs + ":" + oldPath).c_str(), 1);
  // The bundled program is what gets the capabilities: make the installed one that asset.
  const char* bundled = std::getenv("CLIENT_ASSETS_DIR");
  const std::string oldAssets = bundled ? bundled : "";
  std::string assets = test_env::freshDir("assets");
  fs::create_directories(assets + "/singbox");
  fs::copy_file(support + "/core", assets + "/singbox/sing-box");
  setenv("CLIENT_ASSETS_DIR", assets.c_str(), 1);

  struct Case {
    const char* answer;
    const char* key;  // none: granted
  } cases[] = {{"granted", nullptr},
               {"dismissed", "singbox.auth_cancelled"},
               {"refused", "singbox.auth_cancelled"},
               {"broken", "singbox.permission_failed"}};
  for (const auto& c : cases) {
    setenv("PKEXEC_ANSWER", c.answer, 1);
    try {
      async::blockOn(SingboxService::setTunPermission());
      EXPECT_EQ(c.key, nullptr) << c.answer;
    } catch (const SingboxError& e) {
      ASSERT_NE(c.key, nullptr) << c.answer << ": " << e.what();
      EXPECT_EQ(e.key(), c.key);
      if (std::string(c.answer) == "broken") {
        EXPECT_NE(std::string(e.what()).find("setcap: failed to set capabilities"), std::string::npos);
      }
    }
  }
  std::ifstream args(stubs + "/pkexec.args");
  std::string line;
  std::getline(args, line);
  EXPECT_NE(line.find("setcap cap_net_admin,cap_net_bind_service,cap_dac_read_search+ep " + support + "/core"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.rfind("/", 0), 0u) << "setcap is named by absolute path: " << line;

  // A core program that is not the bundled one never reaches the prompt.
  std::ofstream(support + "/core", std::ios::app) << "tampered";
  fs::remove(stubs + "/pkexec.args");
  setenv("PKEXEC_ANSWER", "granted", 1);
  EXPECT_THROW(async::blockOn(SingboxService::setTunPermission()), SingboxError);
  EXPECT_FALSE(fs::exists(stubs + "/pkexec.args"));

  setenv("PATH", oldPath.c_str(), 1);
  setenv("CLIENT_ASSETS_DIR", oldAssets.c_str(), 1);
}

TEST_F(ProxyTest, ApplyMixedPortRestartsOnlyForANewPortAndTheDesktopProxyFollows) {
  EXPECT_FALSE(async::blockOn(SingboxService::applyMixedPort(test_env::freeLoopbackPort())))
      << "no core runs: only the setting is saved";
  EXPECT_TRUE(prefs::Store::instance().getInt("mixed_port"));
  async::blockOn(SingboxService::applyMixedPort(std::nullopt));
  EXPECT_FALSE(prefs::Store::instance().contains("mixed_port"));

  const int first = test_env::freeLoopbackPort();
  async::blockOn(prefs::Store::instance().setInt("mixed_port", first));
  async::blockOn(SingboxService::connectWithNodes(nodes()));
  ASSERT_EQ(SingboxService::mixedPort, first);
  async::blockOn(SingboxService::setSystemProxy());
  const int pid = SingboxService::pid();

  EXPECT_TRUE(async::blockOn(SingboxService::applyMixedPort(first)));
  EXPECT_EQ(SingboxService::pid(), pid) << "the same port: no restart";

  const int second = test_env::freeLoopbackPort();
  ASSERT_TRUE(SingboxService::isPortFree(second));
  fake->calls.clear();
  EXPECT_TRUE(async::blockOn(SingboxService::applyMixedPort(second)));
  EXPECT_NE(SingboxService::pid(), pid) << "a new port restarts the core";
  EXPECT_EQ(SingboxService::mixedPort, second);
  EXPECT_FALSE(SingboxService::isPortFree(second)) << "the new core listens on it";
  EXPECT_EQ(prefs::Store::instance().getInt("mixed_port"), second);
  const std::string on = "127.0.0.1:" + std::to_string(second);
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"set http " + on, "set https " + on, "set socks " + on}));
}

TEST_F(ProxyTest, ASetThatFailsPartWayIsSwitchedOffAgain) {
  SingboxService::mixedPort = 12450;
  fake->failKind = "socks";
  EXPECT_THROW(async::blockOn(SingboxService::setSystemProxy()), PlatformError);
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"set http 127.0.0.1:12450", "set https 127.0.0.1:12450",
                                                   "set socks 127.0.0.1:12450", "clean gnome kde"}))
      << "http and https still pointed at the core";
  EXPECT_FALSE(SingboxService::systemProxySetByUs());
  EXPECT_EQ(prefs::Store::instance().getInt("system_proxy_port"), 0);

  // Nothing was set at all: nothing to undo, and the user's own proxy is left alone.
  fake->calls.clear();
  fake->failKind = "http";
  EXPECT_THROW(async::blockOn(SingboxService::setSystemProxy()), PlatformError);
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"set http 127.0.0.1:12450"}));
}

TEST_F(ProxyTest, ApplyMixedPortOnATakenPortIsNoSuccessAndTellsWhichPortIsUsed) {
  const auto ports = test_env::freeLoopbackPorts(2);
  async::blockOn(prefs::Store::instance().setInt("mixed_port", ports[0]));
  async::blockOn(SingboxService::connectWithNodes(nodes()));
  ASSERT_EQ(SingboxService::mixedPort, ports[0]);
  // Another program's listener on the port asked for.
  const int other = test_env::bindLoopback(ports[1]);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::listen(other, 1), 0);

  EXPECT_FALSE(async::blockOn(SingboxService::applyMixedPort(ports[1])))
      << "the core does not run on the port asked for";
  EXPECT_NE(SingboxService::mixedPort, ports[1]);
  EXPECT_TRUE(SingboxService::isRunning());
  ASSERT_TRUE(SingboxService::mixedPortFallback.value());
  EXPECT_EQ(SingboxService::mixedPortFallback.value()->wanted, ports[1]);
  EXPECT_EQ(SingboxService::mixedPortFallback.value()->actual, SingboxService::mixedPort);
  ::close(other);
}

namespace {
// The pkexec stub on PATH and the bundled program of the TUN tests; put back when it goes.
class TunTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    stubs = installPkexecStub(test_env::freshDir("stubs"));
    oldPath = std::getenv("PATH");
    setenv("PATH", (stubs + ":" + oldPath).c_str(), 1);
    const char* bundled = std::getenv("CLIENT_ASSETS_DIR");
    oldAssets = bundled ? bundled : "";
    assets = test_env::freshDir("assets");
    fs::create_directories(assets + "/singbox");
    fs::copy_file(support + "/core", assets + "/singbox/sing-box");
    setenv("CLIENT_ASSETS_DIR", assets.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    setenv("CLIENT_ASSETS_DIR", oldAssets.c_str(), 1);
    unsetenv("PKEXEC_ANSWER");
    EngineTest::TearDown();
  }
  std::optional<std::string> pkexecArgs() {
    std::ifstream in(stubs + "/pkexec.args");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    return line;
  }
  std::string stubs, oldPath, assets, oldAssets;
};
}  // namespace

TEST_F(TunTest, NoGrantWithoutTheBundledProgramToCompareWith) {
  setenv("PKEXEC_ANSWER", "granted", 1);
  fs::remove(assets + "/singbox/sing-box");
  try {
    async::blockOn(SingboxService::setTunPermission());
    FAIL() << "granted without a comparison";
  } catch (const SingboxError& e) {
    EXPECT_EQ(e.key(), "singbox.permission_failed");
  }
  EXPECT_FALSE(pkexecArgs()) << "the prompt never appears";
}

TEST_F(TunTest, ClearingThePermissionAsksToRemoveItAndNeverFails) {
  for (const char* answer : {"granted", "dismissed", "broken"}) {
    setenv("PKEXEC_ANSWER", answer, 1);
    fs::remove(stubs + "/pkexec.args");
    EXPECT_NO_THROW(async::blockOn(SingboxService::clearTunPermission())) << answer;
    auto args = pkexecArgs();
    ASSERT_TRUE(args) << answer;
    EXPECT_EQ(args->rfind("/", 0), 0u) << "setcap by absolute path: " << *args;
    EXPECT_NE(args->find("setcap -r " + support + "/core"), std::string::npos) << *args;
  }
  // No pkexec at all: still quiet.
  setenv("PATH", "/nonexistent", 1);
  EXPECT_NO_THROW(async::blockOn(SingboxService::clearTunPermission()));
}

}  // namespace core_proxy_test
