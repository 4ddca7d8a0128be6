// A full disk under the support directory while the stand-in core runs and carries traffic: an
// Apply after a rule change (a restart) and a refresh whose node list changed (a hot reload)
// must leave that core running with its configuration, tell that the disk is full, and leave no
// plain configuration behind. A disk with room for the check copy of a grown configuration but
// not for its files shows that a restart writes them before it stops the core.
//
// The disk is a small tmpfs mounted over the support directory, so it needs root (CI runs the
// tests as root; elsewhere the rows are skipped).
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "client/services/log_buffer.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/singbox_errors.h"
#include "core_fixture.h"
#include "platform/http/client.h"
#include "support/core/fake_http_server.h"
#include "platform/prefs/prefs.h"
#include "support/core/test_log.h"

namespace core_disk_full_test {

using namespace client;
using core_test::EngineTest;
namespace fs = std::filesystem;

namespace {

std::string throughCore(int port, const std::string& url) {
  http::ClientOptions options;
  options.proxy = http::Proxy::localHttp(static_cast<uint16_t>(port));
  options.connectTimeout = std::chrono::seconds(5);
  http::Client through(std::move(options));
  http::Request request;
  request.path = url;
  request.responseType = http::ResponseType::text;
  try {
    http::Response answer = async::blockOn(through.send(request));
    return answer.body.is_string() ? answer.body.get<std::string>() : std::string();
  } catch (const std::exception& e) {
    return std::string("no answer: ") + e.what();
  }
}

bool loggedWith(const std::string& text) {
  for (const auto& entry : test_log::buffer().entries()) {
    if (entry.message.find(text) != std::string::npos) return true;
  }
  return false;
}

// Plain configurations and check copies left in the support directory.
std::vector<std::string> plainLeftovers(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("config.json.", 0) == 0) found.push_back(name);
  }
  return found;
}

class DiskFull : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const std::string bundled = std::string(CLIENT_BUNDLE_DIR) + "/assets/singbox/sing-box";
    if (!fs::exists(bundled)) GTEST_SKIP() << "no core program in the bundle";
    if (::geteuid() != 0) GTEST_SKIP() << "a small file system of its own needs root";
    // Room for the core program (a sanitizer build's is several megabytes) and 4 MiB besides.
    const std::string options = "size=" + std::to_string(fs::file_size(bundled) / 1024 + 4096) + "k,mode=0700";
    if (::mount("tmpfs", support.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted = true;
    // The store and the service again, on the new file system's empty preference file.
    service.reset();
    prefs.emplace(support + "/preferences.json");
    service.emplace(*prefs);
    fs::copy_file(bundled, support + "/core", fs::copy_options::overwrite_existing);
    setenv("STANDIN_MAX_LIFETIME", "120", 1);
    // This core really listens: ports of its own, away from the defaults other tests' cores take.
    const auto ports = test_env::freeLoopbackPorts(2);
    async::blockOn(prefs->setInt("mixed_port", ports[0]));
    core().clashApiPortStart = ports[1];
    // A rule the user saved before the disk filled.
    const std::string rules =
        R"([{"type":"domain_suffix","value":"example.org","comment":"","outbound":"direct","enabled":true}])";
    async::blockOn(prefs->setString("custom_routing_rules", rules));
    async::blockOn(core().connectWithNodes(nodes(2)));
    ASSERT_TRUE(core().isRunning());
    page.reply("/page", 200, "text/plain", "through the core");
    ASSERT_EQ(throughCore(core().mixedPort, page.url() + "/page"), "through the core");
  }
  void TearDown() override {
    EngineTest::TearDown();
    unsetenv("STANDIN_MAX_LIFETIME");
    if (mounted) ::umount2(support.c_str(), MNT_DETACH);
  }

  // Fills what room the file system has left, but for about `room` bytes.
  void fillTheDisk(std::size_t room = 0) {
    const std::string reserve = support + "/reserve";
    if (room > 0) {
      std::ofstream kept(reserve, std::ios::binary);
      ASSERT_TRUE(kept.write(std::string(room, 'r').data(), static_cast<std::streamsize>(room)));
    }
    {
      std::ofstream filler(support + "/filler", std::ios::binary);
      const std::string block(4 * 1024, 'x');
      while (filler.write(block.data(), block.size())) {
      }
    }
    fs::remove(reserve);
  }

  // Saves a rule change that makes the configuration grow by far more than the one the core
  // runs with, and answers the room that takes its check copy but not the configuration's two
  // files (the encrypted one is a third larger than the plain one) beside the running core's.
  std::size_t saveManyNewRules() {
    std::string domains;
    std::size_t added = 0;
    for (int i = 0; i < 4000; ++i) {
      const std::string domain = "host-" + std::to_string(i) + "-" + std::string(50, 'a') + ".example.org";
      domains += (domains.empty() ? "" : ",") + domain;
      added += domain.size();
    }
    const std::string rules = nlohmann::json::array({{{"type", "domain_suffix"}, {"value", domains}, {"comment", ""},
                                                      {"outbound", "direct"}, {"enabled", true}}})
                                  .dump();
    async::blockOn(prefs->set(client::prefkeys::customRoutingRules, rules));
    // Each domain takes its own indented line in the configuration.
    const std::size_t running = fs::file_size(support + "/config.json") * 3 / 4;
    return running + 2 * added;
  }
  bool mounted = false;
  test_http::FakeHttpServer page;
};

}  // namespace

TEST_F(DiskFull, TheRunningCoreKeepsItsConfigurationAndCarriesTrafficAndTheDiskFullIsTold) {
  const int running = core().pid();
  // The plain configuration of the start is gone by now.
  core().timings.configCleanup = std::chrono::milliseconds(0);
  ASSERT_TRUE(async::pumpUntil([&] { return !fs::exists(support + "/config.json.tmp"); }, std::chrono::seconds(5)));
  struct Row {
    const char* what;
    bool manyNewRules;
    std::function<void()> change;
  } rows[] = {
      {"Apply after a rule change", false, [this] { async::blockOn(core().restartCore()); }},
      {"a refresh with a changed node list", false,
       [this] { async::blockOn(core().reloadRunningCore(nodes(3), false)); }},
      {"Apply of many new rules: room for their check, not for the new files beside the old",
       true, [this] { async::blockOn(core().restartCore()); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(support + "/filler");
    fillTheDisk(row.manyNewRules ? saveManyNewRules() : 0);
    test_log::buffer().clear();
    std::string key;
    try {
      row.change();
    } catch (const SingboxError& e) {
      key = e.key();
    }
    EXPECT_EQ(key, "singbox.disk_full") << "the person is told the disk is full";
    // In the process's own language, as the system tells it.
    EXPECT_TRUE(loggedWith(std::strerror(ENOSPC))) << "the log says why";
    EXPECT_TRUE(core().isRunning());
    EXPECT_EQ(core().pid(), running) << "the running core was stopped";
    EXPECT_EQ(throughCore(core().mixedPort, page.url() + "/page"), "through the core");
    EXPECT_EQ(plainLeftovers(support), std::vector<std::string>{});
  }
}

}  // namespace core_disk_full_test
