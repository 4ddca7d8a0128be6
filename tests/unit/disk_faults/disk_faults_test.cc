// A full disk and a read-only disk under the four local writes a user can start: sign-in,
// logout, the routing-mode switch and the core program's install. Each row checks what the
// operation told the user and which files it left in the support directory.
//
// How the faults are made, without mounts and without hooks in the product code:
// - full: RLIMIT_FSIZE caps every file this process writes, so a write past the cap fails in the
//   kernel (EFBIG) whichever layer makes it, while deleting, renaming and creating empty files
//   still work, as on a full disk. A small tmpfs would need root and a mount in CI.
// - read-only: the support directory loses its write permission, so nothing in it can be
//   created, renamed or deleted. Root ignores permissions, so a run as root makes the directory
//   root's own and drops to an unprivileged effective user meanwhile (glibc applies seteuid to
//   every thread, the preference store's writer included). Without root the client would make
//   its own directory writable again (it keeps it at mode 0700), so those rows are skipped.
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app_info/app_info.h"
#include "client/controllers/app_startup_services.h"
#include "client/controllers/login_view_model.h"
#include "client/controllers/settings/routing_mode_switch.h"
#include "client/services/logout_leftovers.h"
#include "client/services/offline_cache.h"
#include "client/services/pref_keys.h"
#include "client/services/session_state.h"
#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_binary_detail.h"
#include "platform/async/run.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/support_dir.h"
#include "unit/auth/demo_panel_client.h"
#include "unit/engine_settings/settings_fixture.h"
#include "platform/prefs/prefs.h"

namespace {

namespace fs = std::filesystem;
using auth_test::DemoPanelClient;

enum class Fault { full, readOnly };
const char* name(Fault f) { return f == Fault::full ? "full disk" : "read-only disk"; }
constexpr Fault kFaults[] = {Fault::full, Fault::readOnly};

void chownTree(const std::string& dir, uid_t uid) {
  ::chown(dir.c_str(), uid, static_cast<gid_t>(-1));
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    ::lchown(entry.path().c_str(), uid, static_cast<gid_t>(-1));
  }
}

// The fault from construction until lift() or destruction.
class DiskFault {
 public:
  // `room`: bytes a file may still grow to on the full disk.
  DiskFault(Fault kind, std::string dir, rlim_t room = 0) : _kind(kind), _dir(std::move(dir)) {
    if (kind == Fault::full) {
      _oldXfsz = std::signal(SIGXFSZ, SIG_IGN);
      getrlimit(RLIMIT_FSIZE, &_oldLimit);
      rlimit capped = _oldLimit;
      capped.rlim_cur = room;
      setrlimit(RLIMIT_FSIZE, &capped);
      return;
    }
    ::chmod(_dir.c_str(), 0555);
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    _user = nobody ? nobody->pw_uid : 65534;
    // The user's runtime directory stays the user's own, as on a real desktop; the test root
    // above it must let the user through.
    _root = test_env::root();
    ::chmod(_root.c_str(), 0711);
    _runtime = _root + "/runtime";
    chownTree(_runtime, _user);
    if (seteuid(_user) != 0) ADD_FAILURE() << "cannot drop to an unprivileged user";
  }
  ~DiskFault() { lift(); }

  void lift() {
    if (_lifted) return;
    _lifted = true;
    if (_kind == Fault::full) {
      setrlimit(RLIMIT_FSIZE, &_oldLimit);
      std::signal(SIGXFSZ, _oldXfsz);
      return;
    }
    if (geteuid() != 0 && seteuid(0) != 0 && _user) ADD_FAILURE() << "cannot return to root";
    if (_user) {
      chownTree(_runtime, 0);
      ::chmod(_root.c_str(), 0700);
    }
    ::chmod(_dir.c_str(), 0700);
  }

  static bool possible(Fault kind) { return kind == Fault::full || geteuid() == 0; }

 private:
  Fault _kind;
  std::string _dir;
  bool _lifted = false;
  rlimit _oldLimit{};
  void (*_oldXfsz)(int) = SIG_DFL;
  uid_t _user = 0;
  std::string _root, _runtime;
};

class DiskFaults : public testing::Test {
 protected:
  void SetUp() override {
    env = std::make_unique<DemoPanelClient>();
    support = prefs::supportDir();
    env->takeToasts();
  }
  void TearDown() override {
    env->takeToasts();
    env.reset();
  }

  // A support directory holding only a preference file with `values`, and the store on it.
  void freshSupport(const nlohmann::json& values = nlohmann::json::object()) {
    for (const auto& entry : fs::directory_iterator(support)) fs::remove_all(entry.path());
    fs::remove(test_env::root() + "/runtime/" + std::string(app_info::supportDirName()) + ".logout_leftovers");
    std::ofstream(support + "/preferences.json") << values.dump();
    env->usePrefsFile(support + "/preferences.json");
  }
  // Waits until the store has written what it holds (a write refused while the fault lasted
  // is made again): the process lives on after the disk came back.
  void settle() {
    try {
      async::blockOn(env->prefs().flush());
    } catch (const prefs::StoreError&) {
      async::blockOn(env->prefs().flush());
    }
  }
  // The names of the files in the support directory.
  std::set<std::string> left() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(support)) names.insert(entry.path().filename().string());
    return names;
  }
  // The preference file as a new process would read it.
  nlohmann::json onDisk() const { return nlohmann::json::parse(test_env::readFile(support + "/preferences.json")); }
  // A new process on the same directory: the store and the panel client forget what they held.
  void restart() {
    env->usePrefsFile(support + "/preferences.json");
  }
  std::string lastToast(client::ToastKind kind) {
    auto all = env->toastsOf(kind);
    return all.empty() ? "" : all.back();
  }

  std::unique_ptr<DemoPanelClient> env;
  std::string support;
};

TEST_F(DiskFaults, SignInSaysTheLocalWriteFailedAndStaysSignedOut) {
  for (Fault fault : kFaults) {
    SCOPED_TRACE(name(fault));
    if (!DiskFault::possible(fault)) continue;
    freshSupport({{"theme_mode", "dark"}});
    int dashboards = 0;
    client::LoginViewModel model(*env->panelClient, auth_test::keyAsText, env->toasts(), [&] { ++dashboards; });
    ASSERT_TRUE(async::blockOn(env->panelClient->initApi()));
    async::blockOn(env->prefs().flush());
    const std::string before = test_env::readFile(support + "/preferences.json");
    {
      DiskFault disk(fault, support);
      async::blockOn(model.handleLogin(demo::kDemoEmail, auth_test::kPassword));
    }
    EXPECT_EQ(dashboards, 0);
    EXPECT_EQ(lastToast(client::ToastKind::error), "common.local_write_failed");
    settle();
    EXPECT_EQ(left(), (std::set<std::string>{"preferences.json"}));
    EXPECT_EQ(test_env::readFile(support + "/preferences.json"), before);
    // Nothing of the session stays in memory for a later write to carry.
    EXPECT_FALSE(env->panelClient->state().currentAuthToken);
    EXPECT_FALSE(env->prefs().contains(client::prefkeys::authToken));
    env->takeToasts();

    // The disk back: the same sign-in goes through.
    async::blockOn(model.handleLogin(demo::kDemoEmail, auth_test::kPassword));
    EXPECT_EQ(dashboards, 1);
    EXPECT_TRUE(onDisk().contains("auth_token"));
  }
}

TEST_F(DiskFaults, LogoutRemovesWhatItCanAndTheNextStartTheRest) {
  struct Row {
    Fault fault;
    std::set<std::string> leftAfterLogout;
  };
  const Row rows[] = {
      // Deleting works on a full disk: the cache goes, the token's removal (a write) does not.
      {Fault::full, {"preferences.json", "logout_leftovers"}},
      // Nothing can change: the mark goes to the runtime directory.
      {Fault::readOnly, {"preferences.json", "offline_cache.json"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(name(row.fault));
    if (!DiskFault::possible(row.fault)) continue;
    freshSupport();
    async::blockOn(env->panelClient->saveAuthToken("token-of-the-user"));
    client::NodeList nodes{client::NodeRecord{{"protocol", "vless"}, {"name", "n"}, {"address", "a"}, {"port", 1}}};
    auto& cache = env->panelClient->offlineCache();
    async::blockOn(cache.save(nodes, nlohmann::json{{"plan_id", 1}}, cache.currentOwner()));
    ASSERT_EQ(left(), (std::set<std::string>{"preferences.json", "offline_cache.json"}));

    std::exception_ptr failure;
    {
      DiskFault disk(row.fault, support);
      try {
        async::blockOn(env->panelClient->logout());
      } catch (...) {
        failure = std::current_exception();
      }
    }
    EXPECT_TRUE(failure) << "an incomplete logout must say so";
    EXPECT_EQ(left(), row.leftAfterLogout);
    EXPECT_TRUE(onDisk().contains("auth_token"));
    EXPECT_FALSE(env->panelClient->state().currentAuthToken);

    restart();
    client::SingboxService core(env->prefs());
    client::AppStartupServices startup(*env->panelClient, core, env->prefs());
    EXPECT_EQ(async::blockOn(startup.getAuthToken()), std::nullopt) << "the next start opened the dashboard";
    EXPECT_EQ(left(), (std::set<std::string>{"preferences.json"}));
    EXPECT_EQ(onDisk(), nlohmann::json::object());
    EXPECT_FALSE(client::logoutLeftoversMarked());
  }
}

TEST_F(DiskFaults, ARoutingModeThatCannotBeStoredIsNotShownAsChosen) {
  for (Fault fault : kFaults) {
    SCOPED_TRACE(name(fault));
    if (!DiskFault::possible(fault)) continue;
    freshSupport({{"clash_mode", "rule"}});
    client::settings_test::FakeSettingsEngine engine;
    engine.running = true;
    engine.clashConfig = nlohmann::json{{"mode", "rule"}, {"mode-list", {"rule", "global"}}};
    client::RoutingModeSwitch modes(engine, env->prefs(), client::Toasts(env->toastCenter));
    async::blockOn(modes._loadClashMode());
    ASSERT_EQ(modes.mode(), "rule");
    {
      DiskFault disk(fault, support);
      async::blockOn(modes._setClashMode("global"));
    }
    EXPECT_EQ(modes.mode(), "rule");
    EXPECT_FALSE(modes.switchingMode());
    // The core went to the new mode and back to the one shown.
    EXPECT_EQ(engine.modeSwitches, (std::vector<std::string>{"global", "rule"}));
    EXPECT_EQ(lastToast(client::ToastKind::error), l10n::tr("common.local_write_failed"));
    EXPECT_EQ(env->prefs().find(client::prefkeys::clashMode), "rule");
    settle();
    EXPECT_EQ(left(), (std::set<std::string>{"preferences.json"}));
    EXPECT_EQ(onDisk(), (nlohmann::json{{"clash_mode", "rule"}}));
    env->takeToasts();
  }
}

TEST_F(DiskFaults, AFailedCoreInstallLeavesNoPartialProgram) {
  const std::string assets = test_env::freshDir("assets");
  fs::create_directories(assets + "/singbox");
  std::ofstream(assets + "/singbox/sing-box") << "#!/bin/sh\n" << std::string(64 * 1024, '#') << "\n";
  const char* bundled = std::getenv("CLIENT_ASSETS_DIR");
  const std::string oldAssets = bundled ? bundled : "";
  setenv("CLIENT_ASSETS_DIR", assets.c_str(), 1);
  client::singbox_binary_detail::useProgramDir(test_env::freshDir("program"));
  for (Fault fault : kFaults) {
    SCOPED_TRACE(name(fault));
    if (!DiskFault::possible(fault)) continue;
    freshSupport();
    bool failed = false;
    {
      // Room for part of the program: the write stops half-way, as when the disk fills up.
      DiskFault disk(fault, support, 4096);
      try {
        async::blockOn(client::SingboxBinary::ensureBinaryFromAssetsIfMissing());
      } catch (const std::exception&) {
        failed = true;
      }
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(left(), (std::set<std::string>{"preferences.json"}));
    // The space is free again: the next try installs it.
    EXPECT_TRUE(async::blockOn(client::SingboxBinary::ensureBinaryFromAssetsIfMissing()));
    EXPECT_TRUE(fs::exists(support + "/core"));
  }
  client::singbox_binary_detail::useProgramDir(std::nullopt);
  setenv("CLIENT_ASSETS_DIR", oldAssets.c_str(), 1);
}

}  // namespace
