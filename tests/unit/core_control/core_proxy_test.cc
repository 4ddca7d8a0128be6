#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>

#include "client/services/pref_keys.h"
#include "client/services/singbox/singbox_errors.h"
#include "client/services/singbox/tun_grant.h"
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
  // The strings are taken by value, so they live in the coroutine's frame even if the caller's
  // arguments are gone when the task runs.
  async::Task<void> set(std::string kind, std::string host, int port) override {
    // Recorded before the failure is decided, so a set that throws still shows in the list: with
    // failKind "socks" it holds http, https and socks.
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

// A failed assertion leaves only this helper; the calling test goes on, marked as failed.
void gsettingsSet(const std::string& schema, const std::string& key, const std::string& value) {
  std::vector<std::string> argv{"gsettings", "set", schema, key, value};
  proc::RunOptions options;
  options.timeout = std::chrono::seconds(5);
  auto result = async::blockOn(proc::run(argv, options));
  ASSERT_EQ(result.exitCode, 0) << result.err;
}

void desktopProxy(const std::string& mode, const std::string& host, int port) {
  gsettingsSet("org.gnome.system.proxy", "mode", mode);
  // All three kinds are written, so no host or port from an earlier test can mix into the
  // judgement.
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
    // The preferences come from the base SetUp, so this must follow it. The test keeps its own
    // share of the fake to read the calls and to switch failures on later.
    service.emplace(*prefs, fake);
    core().timings = shortTimings();
  }
  std::shared_ptr<FakeProxyControl> fake;
};

}  // namespace

TEST_F(ProxyTest, SetRemembersThePortAndAClearSwitchesOffOnlyWhatIsStillOurs) {
  // No core runs in this test; the port is put in by hand, and setSystemProxy takes it from here.
  core().mixedPort = 12450;
  async::blockOn(core().setSystemProxy());
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"set http 127.0.0.1:12450", "set https 127.0.0.1:12450",
                                                   "set socks 127.0.0.1:12450"}));
  EXPECT_EQ(prefs->getInt("system_proxy_port"), 12450);
  EXPECT_TRUE(core().systemProxySetByUs());

  // The fake changes no settings, so the desktop has to be given by hand the state that a real set
  // would have left.
  desktopProxy("manual", "127.0.0.1", 12450);
  fake->calls.clear();
  async::blockOn(core().clearSystemProxy());
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"clean gnome"}));
  EXPECT_EQ(prefs->getInt("system_proxy_port"), 0);
  EXPECT_FALSE(core().systemProxySetByUs());

  // Since then the user pointed the desktop at a proxy of their own: left alone.
  async::blockOn(core().setSystemProxy());
  desktopProxy("manual", "localhost", 7890);
  fake->calls.clear();
  async::blockOn(core().clearSystemProxy());
  EXPECT_TRUE(fake->calls.empty());
  // The port is forgotten even though nothing was cleaned. It is stored as 0 rather than removed,
  // and a stored 0 is not the same as a key that was never written, which the next test relies on.
  EXPECT_EQ(prefs->find(client::prefkeys::systemProxyPort), 0);

  // Nothing remembered and nothing set in this run: no read, no write.
  async::blockOn(core().clearSystemProxy());
  EXPECT_TRUE(fake->calls.empty());
}

TEST_F(ProxyTest, WithNoPortEverRememberedTheLegacyRangeCounts) {
  // With no key in the preferences, 12460 is still taken for one of ours, though nothing names it.
  desktopProxy("manual", "localhost", 12460);
  async::blockOn(core().clearSystemProxy());
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"clean gnome"}));
  EXPECT_EQ(prefs->find(client::prefkeys::systemProxyPort), 0);
}

TEST_F(ProxyTest, SetAndClearRunInCallOrderAndAFailedSetKeepsThePortForTheClear) {
  core().mixedPort = 12451;
  desktopProxy("manual", "127.0.0.1", 12451);
  // Both tasks are started before either is waited for, and the clear is joined first. The clean
  // must still come after all three set calls, which gives four calls with "clean gnome" last.
  async::Scope scope;
  auto set = scope.start(core().setSystemProxy());
  auto clear = scope.start(core().clearSystemProxy());
  async::blockOn(clear.join());
  async::blockOn(set.join());
  ASSERT_EQ(fake->calls.size(), 4u);
  EXPECT_EQ(fake->calls.back(), "clean gnome");

  fake->calls.clear();
  fake->failSet = true;
  EXPECT_THROW(async::blockOn(core().setSystemProxy()), PlatformError);
  // The clear above had put the port back to 0, and here the first plug-in call already throws.
  // That 12451 is stored all the same shows that the failed set wrote it, so a later clear can
  // still recognise the proxy.
  EXPECT_EQ(prefs->getInt("system_proxy_port"), 12451);
  EXPECT_FALSE(core().systemProxySetByUs());
  async::blockOn(core().clearSystemProxy());
  EXPECT_EQ(fake->calls.back(), "clean gnome") << "the remembered port still names the proxy as ours";
}

TEST_F(ProxyTest, ApplyMixedPortRestartsOnlyForANewPortAndTheDesktopProxyFollows) {
  // The result tells whether the core now runs on the port asked for, so it is false here although
  // the setting is saved.
  EXPECT_FALSE(async::blockOn(core().applyMixedPort(test_env::freeLoopbackPort())))
      << "no core runs: only the setting is saved";
  EXPECT_TRUE(prefs->getInt("mixed_port"));
  async::blockOn(core().applyMixedPort(std::nullopt));
  EXPECT_FALSE(prefs->contains("mixed_port"));

  const int first = test_env::freeLoopbackPort();
  // The core takes its port from this preference when it connects, so it must be saved first.
  async::blockOn(prefs->setInt("mixed_port", first));
  async::blockOn(core().connectWithNodes(nodes()));
  ASSERT_EQ(core().mixedPort, first);
  async::blockOn(core().setSystemProxy());
  // The process id is how the test tells a restart from a core that was left running.
  const int pid = core().pid();

  EXPECT_TRUE(async::blockOn(core().applyMixedPort(first)));
  EXPECT_EQ(core().pid(), pid) << "the same port: no restart";

  const int second = test_env::freeLoopbackPort();
  // Checked while still unused, so that finding it taken below can only be the new core's doing.
  ASSERT_TRUE(core().isPortFree(second));
  fake->calls.clear();
  EXPECT_TRUE(async::blockOn(core().applyMixedPort(second)));
  EXPECT_NE(core().pid(), pid) << "a new port restarts the core";
  EXPECT_EQ(core().mixedPort, second);
  EXPECT_FALSE(core().isPortFree(second)) << "the new core listens on it";
  EXPECT_EQ(prefs->getInt("mixed_port"), second);
  const std::string on = "127.0.0.1:" + std::to_string(second);
  // Exactly three sets and no clean: the desktop goes straight from the old port to the new one.
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"set http " + on, "set https " + on, "set socks " + on}));
}

TEST_F(ProxyTest, ASetThatFailsPartWayIsSwitchedOffAgain) {
  core().mixedPort = 12450;
  fake->failKind = "socks";
  EXPECT_THROW(async::blockOn(core().setSystemProxy()), PlatformError);
  // The undo names both desktops, though a clear in this fixture cleans only GNOME: it takes back
  // what this call has just set, without judging the desktop first.
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"set http 127.0.0.1:12450", "set https 127.0.0.1:12450",
                                                   "set socks 127.0.0.1:12450", "clean gnome kde"}))
      << "http and https still pointed at the core";
  EXPECT_FALSE(core().systemProxySetByUs());
  EXPECT_EQ(prefs->getInt("system_proxy_port"), 0);

  // Nothing was set at all: nothing to undo, and the user's own proxy is left alone.
  fake->calls.clear();
  // The first kind fails, so https and socks are never tried and no clean follows.
  fake->failKind = "http";
  EXPECT_THROW(async::blockOn(core().setSystemProxy()), PlatformError);
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"set http 127.0.0.1:12450"}));
}

TEST_F(ProxyTest, ApplyMixedPortOnATakenPortIsNoSuccessAndTellsWhichPortIsUsed) {
  // Both ports are asked for in one call so that they are sure to be different.
  const auto ports = test_env::freeLoopbackPorts(2);
  async::blockOn(prefs->setInt("mixed_port", ports[0]));
  async::blockOn(core().connectWithNodes(nodes()));
  ASSERT_EQ(core().mixedPort, ports[0]);
  // Another program's listener on the port asked for.
  const int other = test_env::bindLoopback(ports[1]);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::listen(other, 1), 0);

  // False here does not mean that no core runs: it has started on another port, and
  // mixedPortFallback holds both the port wanted and the one in use.
  EXPECT_FALSE(async::blockOn(core().applyMixedPort(ports[1])))
      << "the core does not run on the port asked for";
  EXPECT_NE(core().mixedPort, ports[1]);
  EXPECT_TRUE(core().isRunning());
  ASSERT_TRUE(core().mixedPortFallback.value());
  EXPECT_EQ(core().mixedPortFallback.value()->wanted, ports[1]);
  EXPECT_EQ(core().mixedPortFallback.value()->actual, core().mixedPort);
  ::close(other);
}

namespace {
// pkexec stand-in on PATH. It records its argument vector (NUL-separated) and answers as
// $PKEXEC_ANSWER says; "granted" runs the asked-for step as this user, with the setcap it names
// replaced by a stand-in that records what it was to grant and that file's digest. Two moments
// of an attacker who can write the user's folder: $SWAP_BEFORE replaces $SWAP_TARGET before the
// step begins (after the client's own check), $SWAP_AT_GRANT just before setcap runs.
std::string installPrivilegedStubs(const std::string& dir) {
  std::ofstream(dir + "/pkexec") << "#!/bin/sh\n"
                                    "d=$(dirname \"$0\")\n"
                                    "printf '%s\\0' \"$@\" > \"$d/pkexec.args\"\n"
                                    "case \"$PKEXEC_ANSWER\" in\n"
                                    "  granted) ;;\n"
                                    "  dismissed) echo 'Error executing command as another user: Request dismissed' >&2; exit 126 ;;\n"
                                    "  refused) echo 'Error executing command as another user: Not authorized' >&2; exit 127 ;;\n"
                                    "  *) echo '  setcap: failed to set capabilities  ' >&2; exit 1 ;;\n"
                                    "esac\n"
                                    "swap() { cp \"$1\" \"$SWAP_TARGET.swap\" && mv -f \"$SWAP_TARGET.swap\" \"$SWAP_TARGET\"; }\n"
                                    "[ -z \"${SWAP_BEFORE:-}\" ] || swap \"$SWAP_BEFORE\"\n"
                                    "[ \"$1\" = /bin/sh ] && [ \"$2\" = -c ] || exit 9\n"
                                    "script=$3 name=$4\n"
                                    "shift 5\n"
                                    "exec /bin/sh -c \"$script\" \"$name\" \"$d/setcap\" \"$@\"\n";
  // The loop leaves the last argument in target, so one log format serves both uses: the first
  // word is the capability list for a grant and "-r" for a removal. The digest is taken after the
  // swap, so it describes the file as it is when setcap acts on it.
  std::ofstream(dir + "/setcap") << "#!/bin/sh\n"
                                    "d=$(dirname \"$0\")\n"
                                    "if [ -n \"${SWAP_AT_GRANT:-}\" ]; then\n"
                                    "  cp \"$SWAP_AT_GRANT\" \"$SWAP_TARGET.swap\" && mv -f \"$SWAP_TARGET.swap\" \"$SWAP_TARGET\"\n"
                                    "fi\n"
                                    "for f; do target=$f; done\n"
                                    "sum=$(sha256sum < \"$target\" 2>/dev/null | cut -d' ' -f1)\n"
                                    "echo \"$1 $target $sum\" >> \"$d/setcap.log\"\n";
  fs::permissions(dir + "/pkexec", fs::perms::owner_all);
  fs::permissions(dir + "/setcap", fs::perms::owner_all);
  return dir;
}

std::string sha256Of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The checksum string belongs to the caller; g_autofree releases it once the returned
  // std::string has been made from it.
  g_autofree gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA256, bytes.data(), bytes.size());
  return hex;
}

// The prompt stubs on PATH, the bundled program, and a folder standing in for the root-owned
// one; all put back when the test goes.
class TunTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    stubs = installPrivilegedStubs(test_env::freshDir("stubs"));
    oldPath = std::getenv("PATH");
    // The old PATH stays behind the stubs, because the scripts themselves need dirname, cp and
    // sha256sum from it.
    setenv("PATH", (stubs + ":" + oldPath).c_str(), 1);
    const char* bundled = std::getenv("CLIENT_ASSETS_DIR");
    oldAssets = bundled ? bundled : "";
    assets = test_env::freshDir("assets");
    fs::create_directories(assets + "/singbox");
    // The bundled program is the same file as the user's, so their digests agree until a test
    // swaps one of them.
    fs::copy_file(support + "/core", assets + "/singbox/sing-box");
    setenv("CLIENT_ASSETS_DIR", assets.c_str(), 1);
    const std::string above = test_env::freshDir("privileged");
    // Only the owner may write here, since a grant is refused below a folder that others can
    // write. The "app" folder inside is not made here; it has to come into being with the grant.
    fs::permissions(above, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    privileged = above + "/app";
    core().privilegedDir = privileged;
    bundledSha = sha256Of(assets + "/singbox/sing-box");
    impostor = test_env::freshDir("impostor") + "/core";
    std::ofstream(impostor) << "#!/bin/sh\necho not the core\n";
    // This alone changes nothing: the stubs swap only when SWAP_BEFORE or SWAP_AT_GRANT names a
    // replacement.
    setenv("SWAP_TARGET", (support + "/core").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    setenv("CLIENT_ASSETS_DIR", oldAssets.c_str(), 1);
    for (const char* name : {"PKEXEC_ANSWER", "SWAP_BEFORE", "SWAP_AT_GRANT", "SWAP_TARGET"}) unsetenv(name);
    EngineTest::TearDown();
  }
  // No value means that pkexec never ran. The arguments are split at NUL because the script among
  // them may itself contain line breaks.
  std::optional<std::vector<std::string>> pkexecArgs() {
    std::ifstream in(stubs + "/pkexec.args", std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
  }
  // A missing log gives an empty list, which the tests read as setcap never having run.
  std::vector<std::string> granted() {
    std::ifstream in(stubs + "/setcap.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The setcap log is only ever appended to, so without this a later check would count earlier
  // grants too. Removing a file that is not there is no error.
  void forget() {
    fs::remove(stubs + "/pkexec.args");
    fs::remove(stubs + "/setcap.log");
  }
  static constexpr const char* kCaps = "cap_net_admin,cap_net_bind_service,cap_dac_read_search+ep";
  std::string stubs, oldPath, assets, oldAssets, privileged, bundledSha, impostor;
};
}  // namespace

TEST_F(TunTest, ThePromptsAnswerIsTheGrantsOutcome) {
  const struct {
    const char* answer;
    const char* key;  // none: granted
  } cases[] = {{"granted", nullptr},
               {"dismissed", "singbox.auth_cancelled"},
               {"refused", "singbox.auth_cancelled"},
               {"broken", "singbox.permission_failed"}};
  // The granted case comes first, so the later ones also show that a standing grant does not skip
  // the prompt: each answer still decides its own call.
  for (const auto& c : cases) {
    setenv("PKEXEC_ANSWER", c.answer, 1);
    try {
      async::blockOn(core().setTunPermission());
      EXPECT_EQ(c.key, nullptr) << c.answer;
    } catch (const SingboxError& e) {
      ASSERT_NE(c.key, nullptr) << c.answer << ": " << e.what();
      EXPECT_EQ(e.key(), c.key);
      // Only this answer is a failure of the step itself, so its error text must reach the
      // exception.
      if (std::string(c.answer) == "broken") {
        EXPECT_NE(std::string(e.what()).find("setcap: failed to set capabilities"), std::string::npos);
      }
    }
  }
}

// What the prompt is asked to grant is a copy in the privileged folder, checked there: the
// argument vector names the user's program only as what to copy, and setcap is named by
// absolute path so that no PATH chooses another.
TEST_F(TunTest, TheGrantGoesToThePrivilegedCopyNeverToTheUsersFile) {
  setenv("PKEXEC_ANSWER", "granted", 1);
  async::blockOn(core().setTunPermission());
  auto args = pkexecArgs();
  ASSERT_TRUE(args);
  // In order: the shell, "-c", the script, its name, setcap, the source, the folder and the
  // expected digest.
  ASSERT_EQ(args->size(), 8u);
  EXPECT_EQ((*args)[0], "/bin/sh");
  EXPECT_EQ((*args)[4].rfind("/", 0), 0u) << "setcap by absolute path: " << (*args)[4];
  EXPECT_NE((*args)[4].find("setcap"), std::string::npos);
  EXPECT_EQ((*args)[5], support + "/core") << "the user's program, only as the source of the copy";
  EXPECT_EQ((*args)[6], privileged) << "the folder the copy goes to and the grant is made in";
  EXPECT_EQ((*args)[7], bundledSha);
  const auto grants = granted();
  ASSERT_EQ(grants.size(), 1u);
  // The comparison stops at the folder's slash, leaving open under which file name the copy gets
  // its capabilities. The digest at the end of the line tells that it was the right content.
  EXPECT_EQ(grants[0].rfind(std::string(kCaps) + " " + privileged + "/", 0), 0u) << grants[0];
  EXPECT_EQ(grants[0].substr(grants[0].size() - bundledSha.size()), bundledSha) << "the checked copy gets it";
  EXPECT_EQ(grants[0].find(support), std::string::npos) << grants[0];
  EXPECT_EQ(sha256Of(privileged + "/core"), bundledSha);
  EXPECT_TRUE(core().tunGrantStanding());
  EXPECT_EQ(fs::directory_iterator(privileged)->path(), privileged + "/core") << "no copy left behind";
}

// A program swapped into the user's folder after the client's own check: before the copy, the
// copy's digest differs and nothing is granted; after it, the grant still goes to the copy.
TEST_F(TunTest, AFileSwappedInTheUsersFolderGetsNoCapability) {
  setenv("PKEXEC_ANSWER", "granted", 1);
  // The swap happens inside the pkexec stub, so the client has already looked at the genuine file
  // when it changes.
  setenv("SWAP_BEFORE", impostor.c_str(), 1);
  try {
    async::blockOn(core().setTunPermission());
    FAIL() << "granted to a swapped program";
  } catch (const SingboxError& e) {
    EXPECT_EQ(e.key(), "singbox.permission_failed");
    EXPECT_NE(std::string(e.what()).find("the copy differs from the bundled core program"), std::string::npos) << e.what();
  }
  EXPECT_EQ(granted(), std::vector<std::string>{}) << "setcap never ran";
  EXPECT_FALSE(fs::exists(privileged + "/core"));
  EXPECT_FALSE(core().tunGrantStanding());
  EXPECT_TRUE(fs::is_empty(privileged)) << "the refused copy is gone";

  unsetenv("SWAP_BEFORE");
  // The first half left the impostor in the user's folder; the genuine program must be back, or
  // the second half would be refused for the same reason.
  fs::copy_file(assets + "/singbox/sing-box", support + "/core", fs::copy_options::overwrite_existing);
  forget();
  setenv("SWAP_AT_GRANT", impostor.c_str(), 1);
  async::blockOn(core().setTunPermission());
  const auto grants = granted();
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].rfind(std::string(kCaps) + " " + privileged + "/", 0), 0u) << grants[0];
  EXPECT_EQ(grants[0].substr(grants[0].size() - bundledSha.size()), bundledSha);
  // Without this check the second half could pass with no swap having taken place at all.
  EXPECT_EQ(sha256Of(support + "/core"), sha256Of(impostor)) << "the swap happened";
  EXPECT_EQ(sha256Of(privileged + "/core"), bundledSha);
}

// A folder above the privileged one that others may write lets them rename it away and put
// their own in its place after the check: the step refuses, and nothing is granted.
TEST_F(TunTest, NoGrantInAFolderOthersCanReplace) {
  setenv("PKEXEC_ANSWER", "granted", 1);
  const std::string above = fs::path(privileged).parent_path();
  fs::permissions(above, fs::perms::all);
  try {
    async::blockOn(core().setTunPermission());
    FAIL() << "granted below a folder anybody may write";
  } catch (const SingboxError& e) {
    EXPECT_EQ(e.key(), "singbox.permission_failed");
    EXPECT_NE(std::string(e.what()).find("writable by others"), std::string::npos) << e.what();
  }
  EXPECT_EQ(granted(), std::vector<std::string>{});
  EXPECT_FALSE(core().tunGrantStanding());
  // With the sticky bit, only the owner of an entry, or of the folder, may rename it, so the same
  // open permissions no longer stand in the way of the grant.
  fs::permissions(above, fs::perms::all | fs::perms::sticky_bit);  // like /tmp: names stay their owners'
  async::blockOn(core().setTunPermission());
  EXPECT_TRUE(core().tunGrantStanding());
}

TEST_F(TunTest, NoGrantWithoutTheBundledProgramToCompareWith) {
  setenv("PKEXEC_ANSWER", "granted", 1);
  // The expected digest comes from this file, so without it the client has to give up before it
  // asks for anything.
  fs::remove(assets + "/singbox/sing-box");
  try {
    async::blockOn(core().setTunPermission());
    FAIL() << "granted without a comparison";
  } catch (const SingboxError& e) {
    EXPECT_EQ(e.key(), "singbox.permission_failed");
  }
  EXPECT_FALSE(pkexecArgs()) << "the prompt never appears";
}

// The enhanced mode runs the privileged copy; without it, a TUN start fails rather than run a
// program that lacks the capabilities.
TEST_F(TunTest, TheEnhancedModeRunsThePrivilegedCopy) {
  // Nothing has been granted yet, so there is no privileged copy to run.
  EXPECT_THROW(async::blockOn(core().connectWithNodes(nodes(), true)), SingboxError);
  setenv("PKEXEC_ANSWER", "granted", 1);
  async::blockOn(core().setTunPermission());
  async::blockOn(core().connectWithNodes(nodes(), true));
  const std::string cmdline = "/proc/" + std::to_string(core().pid()) + "/cmdline";
  std::ifstream in(cmdline, std::ios::binary);
  std::string program;
  // The arguments in cmdline are separated by NUL, so reading up to the first one gives the
  // program's path.
  std::getline(in, program, '\0');
  EXPECT_EQ(program, privileged + "/core");
  async::blockOn(core().stop());
  core().tunEnabled = false;
  async::blockOn(core().connectWithNodes(nodes(), false));
  std::ifstream plain("/proc/" + std::to_string(core().pid()) + "/cmdline", std::ios::binary);
  std::getline(plain, program, '\0');
  EXPECT_EQ(program, support + "/core");
}

TEST_F(TunTest, ClearingThePermissionRemovesTheCopyAndNeverFails) {
  setenv("PKEXEC_ANSWER", "granted", 1);
  async::blockOn(core().setTunPermission());
  // The two failing answers come first: they leave the copy in place, so one grant is enough for
  // all three rounds and the last still has something to remove.
  for (const char* answer : {"dismissed", "broken", "granted"}) {
    setenv("PKEXEC_ANSWER", answer, 1);
    forget();
    EXPECT_NO_THROW(async::blockOn(core().clearTunPermission("left over"))) << answer;
    auto args = pkexecArgs();
    ASSERT_TRUE(args) << answer;
    // One fewer than for a grant: after setcap come only the copy's path and the reason, with no
    // source or digest.
    ASSERT_EQ(args->size(), 7u) << answer;
    EXPECT_EQ((*args)[4].rfind("/", 0), 0u) << "setcap by absolute path";
    EXPECT_EQ((*args)[5], privileged + "/core") << "only the privileged copy is touched";
    EXPECT_EQ((*args)[6], "left over") << "the reason, shown in the prompt";
    EXPECT_EQ(core().tunGrantStanding(), std::string(answer) != "granted") << answer;
  }
  // Each round starts by forgetting the last, so this line is from the granted one. The digest in
  // it shows that the copy was still there when its capabilities were taken off, and was deleted
  // only afterwards.
  EXPECT_EQ(granted(), std::vector<std::string>{"-r " + privileged + "/core " + bundledSha});
  EXPECT_TRUE(fs::exists(support + "/core")) << "the user's program stays";
  // No pkexec at all: still quiet.
  setenv("PATH", "/nonexistent", 1);
  EXPECT_NO_THROW(async::blockOn(core().clearTunPermission()));
}

}  // namespace core_proxy_test
