#pragma once
// What the hand-run engine programs share: a home of their own for the client's files, the
// node lists they start the stand-in core with, and the end of a run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "client/services/singbox/node_record.h"
#include "client/services/singbox/singbox_service.h"
#include "client/services/traffic_monitor.h"
#include "platform/async/run.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"

namespace soak {

// A fresh data and configuration home under the temporary directory, gone with the object.
class BenchHome {
 public:
  explicit BenchHome(const char* name) {
    g_autofree char* made = g_dir_make_tmp((std::string(name) + "-XXXXXX").c_str(), nullptr);
    if (!made) return;
    dir = made;
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("CLIENT_ASSETS_DIR", CLIENT_ASSETS_DIR_DEFAULT, 0);
    prefs.emplace(prefs::supportDir() + "/preferences.json");
  }
  ~BenchHome() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  BenchHome(const BenchHome&) = delete;
  BenchHome& operator=(const BenchHome&) = delete;
  bool made() const { return !dir.empty(); }
  std::string dir;
  // The preference file in the data home.
  std::optional<prefs::Store> prefs;
};

// `count` trojan nodes on loopback, named "<prefix><n>".
inline client::NodeList nodeList(int count, const std::string& prefix) {
  client::NodeList list;
  for (int i = 0; i < count; ++i) {
    client::NodeRecord node;
    node["protocol"] = "trojan";
    node["name"] = prefix + std::to_string(i + 1);
    node["address"] = "127.0.0.1";
    node["port"] = 20000 + i % 20000;
    node["uuid"] = "soak-" + std::to_string(i);
    node["rawConfig"] = nlohmann::ordered_json::object();
    node["rate"] = "1";
    list.push_back(node);
  }
  return list;
}

// Stops what a run started; answers the run's status.
inline int finish(client::SingboxService& core, const char* program, const std::exception* failure) {
  if (failure) std::fprintf(stderr, "%s: %s\n", program, failure->what());
  core.trafficMonitor().stop();
  async::blockOn(core.stop());
  return failure ? 1 : 0;
}

}  // namespace soak
