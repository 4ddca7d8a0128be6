// Faults met during a session of the whole client in-process (demo panel, stand-in core, real
// time): the core killed outright, a damaged offline cache, a panel answering garbage on every
// endpoint, and the secrets a full session must keep out of everything it writes.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "client/services/crash_log.h"
#include "client/services/log_buffer.h"
#include "client/services/offline_cache.h"
#include "client/services/pref_keys.h"
#include "e2e/home/home_e2e_fixture.h"
#include "program_run.h"
#include "support/core/test_log.h"

namespace {

using namespace std::chrono_literals;
using home_e2e::HomeEndToEnd;


std::string throughProxy(int port, const std::string& url) {
  http::ClientOptions options;
  options.proxy = http::Proxy::localHttp(static_cast<uint16_t>(port));
  http::Client through(std::move(options));
  http::Request request;
  request.path = url;
  request.responseType = http::ResponseType::text;
  http::Response answer = async::blockOn(through.send(request));
  return answer.body.is_string() ? answer.body.get<std::string>() : std::string();
}

// Killed outright the process is gone; stopped (SIGSTOP) it is still there and still accepts
// connections but answers nothing, so all traffic through it hangs while the page shows it on.
TEST_F(HomeEndToEnd, ACoreKilledOrStoppedIsRevivedByTheWatchdogAndCarriesTrafficAgain) {
  ASSERT_NO_FATAL_FAILURE(signInUntilCoreRuns());
  const auto& state = home->controller().state();
  struct Case {
    const char* what;
    int signal;
    std::chrono::seconds within;
  };
  const Case cases[] = {
      // Two missed 5 s checks, then the first restart without back-off (the rest is room for
      // a loaded machine or a sanitizer build, where a core start takes seconds).
      {"killed", SIGKILL, 45s},
      // Two checks whose control-API question goes unanswered for 3 s, one more in the revive
      // step, the stop's grace before SIGKILL, and the second restart's 15 s back-off.
      {"stopped", SIGSTOP, 90s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int pid = core().pid();
    const int restarts = state.coreRestarts;
    ASSERT_GT(pid, 0);
    ::kill(pid, c.signal);
    ASSERT_TRUE(async::pumpUntil(
        [&] { return core().isRunning(true) && core().pid() != pid; }, c.within))
        << state.statusText;
    EXPECT_EQ(state.coreRestarts, restarts + 1);
    EXPECT_TRUE(async::pumpUntil([&] { return state.coreRunning; }, 20s));
    EXPECT_EQ(throughProxy(core().mixedPort, web->url() + "/hello"), "hello through the core");
  }
}

struct CacheDamage {
  const char* name;
  std::string bytes;
};

class DamagedOfflineCache : public HomeEndToEnd, public testing::WithParamInterface<CacheDamage> {};

// The snapshot is read at once when the home page opens; a damaged one must neither stop the
// fetched subscription from starting the core nor survive it.
TEST_P(DamagedOfflineCache, IsIgnoredAndReplacedByTheFetchedSubscription) {
  const std::string file = prefs::supportDir() + "/offline_cache.json";
  std::ofstream(file, std::ios::binary) << GetParam().bytes;
  async::blockOn(prefs.set(client::prefkeys::offlineCacheHash, "0123456789abcdef"));
  ASSERT_NO_FATAL_FAILURE(signInUntilCoreRuns());
  EXPECT_FALSE(home->controller().state().nodeList.empty());
  auto& cache = context->panel.offlineCache();
  std::optional<client::OfflineSnapshot> snapshot;
  EXPECT_TRUE(async::pumpUntil(
      [&] {
        snapshot = async::blockOn(cache.load(cache.currentOwner().account));
        return snapshot.has_value();
      },
      15s));
  if (snapshot) {
    EXPECT_EQ(snapshot->nodes.size(), home->controller().state().nodeList.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedOfflineCache,
                         testing::Values(CacheDamage{"RandomBytes", std::string("\x8f\x00\xff\x13 not sealed at all", 22)},
                                         CacheDamage{"Empty", ""},
                                         CacheDamage{"SealedLookingText", "U2FsdGVkX1+AAAAAAAAAAA=="}),
                         [](const testing::TestParamInfo<CacheDamage>& info) { return std::string(info.param.name); });

struct Garbage {
  const char* name;
  demo::Fault fault;
};

std::vector<Garbage> garbageKinds() {
  const std::string deep = "{\"data\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  return {
      {"html page", demo::Fault::nonJson()},
      {"empty body", demo::Fault::withStatus(200, "")},
      {"data of the wrong type", demo::Fault::withStatus(200, R"({"data": "garbage", "message": 7})")},
      {"data as a mixed list", demo::Fault::withStatus(200, R"({"data": [1, "x", null, {"plan": []}]})")},
      {"members of the wrong types",
       demo::Fault::withStatus(200, R"({"data": {"email": 5, "plan": "x", "u": "many", "expired_at": [], "token": {}}})")},
      {"truncated JSON", demo::Fault::withStatus(200, R"({"data": {"email": "a@b", "plan": {"id")")},
      {"deep nesting", demo::Fault::withStatus(200, deep)},
      {"bad UTF-8", demo::Fault::withStatus(200, "{\"data\": {\"email\": \"\xff\xfe\xc3\x28\"}}")},
      {"server error page", demo::Fault::withStatus(502, "<html><body>Bad Gateway</body></html>")},
  };
}

// Every API route (and the subscription download) answers the same garbage.
void answerGarbageEverywhere(demo::PanelServer& panel, const demo::Fault& fault) {
  panel.clearFaults();
  panel.setFault(demo::kEveryApiRoute, fault);
  panel.setFault("/sub", fault);
}

TEST_F(HomeEndToEnd, APanelAnsweringGarbageOnEveryEndpointGetsMessagesNotACrash) {
  navigator->push(screens.signIn());
  window->show();
  ASSERT_TRUE(async::pumpUntil([&] { return window->get_mapped(); }));
  real_input::typeText(find<Gtk::Entry>("email"), demo::kDemoEmail);
  real_input::typeText(find<Gtk::Entry>("password"), home_e2e::kPassword);
  for (const auto& garbage : garbageKinds()) {
    SCOPED_TRACE(garbage.name);
    answerGarbageEverywhere(*panel, garbage.fault);
    auth_test::takeToasts(context->toasts);
    real_input::click(find("auth-submit"));
    std::vector<std::string> toasts;
    // The failure's toast is the end of the attempt.
    EXPECT_TRUE(async::pumpUntil([&] { return !(toasts = auth_test::takeToasts(context->toasts)).empty(); }, 15s));
    EXPECT_EQ(home, nullptr) << "signed in on garbage";
    EXPECT_FALSE(prefs.find(client::prefkeys::authToken));
  }

  panel->clearFaults();
  auth_test::takeToasts(context->toasts);
  real_input::click(find("auth-submit"));
  ASSERT_TRUE(async::pumpUntil([&] { return home != nullptr; }, 15s)) << "signs in once the panel is sound";
  ASSERT_TRUE(async::pumpUntil([&] { return home->controller().state().coreRunning; }, 30s));
  const auto nodes = home->controller().state().nodeList;

  for (const auto& garbage : garbageKinds()) {
    SCOPED_TRACE(garbage.name);
    answerGarbageEverywhere(*panel, garbage.fault);
    panel->clearJournal();
    home->controller().subscription().tapRetry();
    for (const char* tab : {"tab-1", "tab-2", "tab-0"}) {
      real_input::click(find(tab));
    }
    EXPECT_TRUE(async::pumpUntil(
        [&] { return !panel->journal("user/getSubscribe").empty() && !home->controller().state().refreshSpinning; }, 10s));
    // The garbage reached the client and changed nothing it runs on.
    EXPECT_TRUE(core().isRunning());
    EXPECT_EQ(home->controller().state().nodeList, nodes);
    EXPECT_TRUE(prefs.find(client::prefkeys::authToken));
  }
  panel->clearFaults();
  auth_test::takeToasts(context->toasts);
}

// Everything a session writes, read back after it: standard output (every log line goes there),
// the log export and the crash log.
class SecretsEndToEnd : public HomeEndToEnd {
 protected:
  SecretsEndToEnd() { apiPrefix = "/k3v9-private-prefix"; }
};

class StandardOutputCapture {
 public:
  StandardOutputCapture() : _path(test_env::freshDir("stdout") + "/stdout.log") {
    std::fflush(stdout);
    _saved = ::dup(STDOUT_FILENO);
    const int fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StandardOutputCapture() { release(); }
  std::string release() {
    if (_saved >= 0) {
      std::fflush(stdout);
      ::dup2(_saved, STDOUT_FILENO);
      ::close(_saved);
      _saved = -1;
    }
    return test_env::readFile(_path);
  }

 private:
  std::string _path;
  int _saved = -1;
};

TEST_F(SecretsEndToEnd, NoSecretOfASessionReachesTheOutputTheLogExportOrTheCrashLog) {
  test_log::buffer().clear();
  StandardOutputCapture capture;
  ASSERT_NO_FATAL_FAILURE(signInUntilCoreRuns());
  const auto& state = home->controller().state();
  ASSERT_TRUE(state.subscribeData);
  std::map<std::string, std::string> secrets{
      {"password", home_e2e::kPassword},
      {"API prefix", apiPrefix.substr(1)},
      {"control-API secret", core().clashApiSecret()},
  };
  if (auto token = prefs.find(client::prefkeys::authToken)) secrets["token"] = *token;
  const std::string& url = state.subscribeData->subscribeUrl;
  if (auto at = url.find("token="); at != std::string::npos) {
    secrets["subscription URL token"] = url.substr(at + 6, url.find('&', at) - at - 6);
  }
  ASSERT_EQ(secrets.size(), 5u) << url;

  // Connect, look at the other pages, and take one failure that is logged.
  real_input::click(find("home-tile-system-proxy"));
  ASSERT_TRUE(async::pumpUntil(
      [&] { return home_e2e::gsettingsGet("org.gnome.system.proxy", "mode") == "'manual'"; }, 10s));
  panel->setFault("user/getSubscribe", demo::Fault::withStatus(500, R"({"message": "boom"})"));
  home->controller().subscription().tapRetry();
  ASSERT_TRUE(async::pumpUntil([&] {
    for (const auto& entry : test_log::buffer().entries()) {
      if (entry.message.find("[Home] fetch subscribe info failed") != std::string::npos) return true;
    }
    return false;
  }, 10s)) << "the failure was logged";
  panel->clearFaults();
  for (const char* tab : {"tab-1", "tab-2"}) real_input::click(find(tab));
  real_input::click(find("settings-logout"));
  ASSERT_TRUE(async::pumpUntil([&] { return ui_testing::exists(*window, "settings-logout-confirm"); }, 5s));
  real_input::click(find("settings-logout-confirm"));
  home = nullptr;
  ASSERT_TRUE(async::pumpUntil([&] { return navigator->top() && navigator->top()->name() == "login"; }, 15s));
  // The logout's last steps are logged: the core gone and the desktop's proxy off.
  ASSERT_TRUE(async::pumpUntil([&] {
    return !core().isRunning() && home_e2e::gsettingsGet("org.gnome.system.proxy", "mode") == "'none'";
  }, 15s));

  const std::string output = capture.release();
  const std::string exported = test_log::buffer().exportText();
  std::string crashLog;
  if (auto path = async::blockOn(client::CrashLog::path())) crashLog = test_env::readFile(*path);
  ASSERT_NE(output.find("[SingboxService]"), std::string::npos) << "the capture holds the session's log";
  ASSERT_FALSE(exported.empty());
  for (const auto& [what, secret] : secrets) {
    ASSERT_GE(secret.size(), 8u) << what;
    EXPECT_EQ(output.find(secret), std::string::npos) << what << " in the standard output";
    EXPECT_EQ(exported.find(secret), std::string::npos) << what << " in the log export";
    EXPECT_EQ(crashLog.find(secret), std::string::npos) << what << " in the crash log";
  }
}

}  // namespace
