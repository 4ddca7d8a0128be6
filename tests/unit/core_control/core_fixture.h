#pragma once
// Shared set-up of the engine tests: a fresh support directory with the scriptable fake core
// installed as the core program, short timings, a fresh preference store and a core service of
// the test's own.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/services/singbox/singbox_service.h"
#include "client/services/singbox/singbox_service_state.h"
#include "client/services/singbox/singbox_timings.h"
#include "platform/async/run.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"
#include "support/env/test_env.h"

namespace core_test {

namespace fs = std::filesystem;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support = prefs::supportDir();
    for (const auto& entry : fs::directory_iterator(support)) fs::remove_all(entry.path());
    control = test_env::freshDir("core-control");
    setenv("FAKE_CORE_DIR", control.c_str(), 1);
    prefs.emplace(support + "/preferences.json");
    async::blockOn(l10n::setLocale(l10n::fallbackLocale(), *prefs));
    fs::copy_file(FAKE_CORE_PATH, support + "/core", fs::copy_options::overwrite_existing);
    service.emplace(*prefs);
    core().timings = shortTimings();
  }

  // The defaults with the waits of the process control shortened, for the fake core.
  static client::SingboxTimings shortTimings() {
    client::SingboxTimings t;
    // A loaded machine may take a while to notice that a failing core exited at once.
    t.launchProbe = std::chrono::milliseconds(2000);
    t.stopGrace = std::chrono::milliseconds(400);
    t.exitStopGrace = std::chrono::milliseconds(300);
    t.killWait = std::chrono::milliseconds(500);
    t.checkLimit = std::chrono::milliseconds(1500);
    t.configCleanup = std::chrono::milliseconds(300);
    t.mixedPortProbeInterval = std::chrono::milliseconds(20);
    t.cacheFreeWait = std::chrono::milliseconds(100);
    t.cacheFreeWaitAfterKill = std::chrono::milliseconds(100);
    t.cacheProbeInterval = std::chrono::milliseconds(20);
    t.strayTermWait = std::chrono::milliseconds(1500);
    t.strayPoll = std::chrono::milliseconds(50);
    t.reloadWait = std::chrono::milliseconds(500);
    return t;
  }

  void TearDown() override {
    async::blockOn(core().stop());
    service.reset();
  }

  void setMode(const std::string& which, const std::string& mode) {
    std::ofstream(control + "/" + which) << mode;
  }

  std::vector<int> launches() {
    std::ifstream in(control + "/launches");
    std::vector<int> pids;
    int pid;
    while (in >> pid) pids.push_back(pid);
    return pids;
  }

  static client::NodeList nodes(int count = 2) {
    client::NodeList list;
    for (int i = 0; i < count; ++i) {
      client::NodeRecord node;
      node["protocol"] = "trojan";
      node["name"] = "香港 " + std::to_string(i + 1);
      node["address"] = "127.0.0.1";
      node["port"] = 20000 + i;
      node["uuid"] = "secret-" + std::to_string(i);
      node["rawConfig"] = nlohmann::ordered_json::object();
      node["rate"] = "1";
      list.push_back(node);
    }
    return list;
  }

  client::SingboxService& core() { return *service; }

  std::string support;
  std::string control;
  std::optional<prefs::Store> prefs;
  std::optional<client::SingboxService> service;
};

}  // namespace core_test
