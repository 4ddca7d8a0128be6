#pragma once
// A panel client against a fake panel on loopback: fresh preferences, fresh client state, the
// build configuration replaced by test values, and virtual time for every timer.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../http/http_test_util.h"
#include "client/services/input_limits.h"
#include "client/services/panel_client_internal.h"
#include "client/services/request.h"
#include "platform/async/clock.h"
#include "platform/async/virtual_clock.h"
#include "platform/prefs/prefs.h"
#include "support/core/fake_http_server.h"
#include "support/env/test_env.h"

namespace panel_test {

inline constexpr const char* kPrefix = "3b70fc18";
inline constexpr const char* kProbePath = "/3b70fc18/guest/comm/config";

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    panelClient = newPanelClient();
    panel = std::make_unique<test_http::FakeHttpServer>();
    panel->reply(kProbePath, 200, "application/json", R"({"data":{"is_email_verify":0}})");
    configure({});
  }
  void TearDown() override {
    panelClient.reset();
    panel.reset();
    async::setClock(nullptr);
  }

  // The test build's values, with `changes` replacing or adding keys.
  void configure(std::vector<std::pair<std::string, std::string>> changes) {
    std::vector<std::pair<std::string, std::string>> entries = {
        {"dns_api_list", ""},         {"oss_api_list", ""},      {"fallback_api", panel->url()},
        {"ua", "UA-TEST"},            {"api_secret", ""},        {"api_prefix", std::string("/") + kPrefix},
        {"api_encrypt", "false"},
    };
    for (auto& [key, value] : changes) {
      bool replaced = false;
      for (auto& entry : entries) {
        if (entry.first == key) {
          entry.second = value;
          replaced = true;
        }
      }
      if (!replaced) entries.emplace_back(key, value);
    }
    client::detail::partsOf(*panelClient).config = entries;
  }
  void removeKey(const std::string& key) {
    // Rebuilds without the key: a missing value reads as none.
    configure({});
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& k : {"dns_api_list", "oss_api_list", "fallback_api", "ua", "api_secret", "api_prefix", "api_encrypt"}) {
      if (key != k) kept.emplace_back(k, *panelClient->cfg(k));
    }
    client::detail::partsOf(*panelClient).config = kept;
  }

  // A new panel client, as a new process has, on the test build's values.
  void renewPanelClient() {
    panelClient.reset();
    panelClient = newPanelClient();
    configure({});
  }
  std::unique_ptr<client::PanelClient> newPanelClient() {
    client::PanelClient::Settings settings;
    settings.sessionHandling = sessionHandling;
    settings.limits = limits;
    return std::make_unique<client::PanelClient>(prefs, std::move(settings));
  }
  // What the client keeps, for the steps the tests look inside.
  client::detail::PanelParts& parts() { return client::detail::partsOf(*panelClient); }
  void useResolvers(std::vector<std::string> resolvers) {
    client::detail::partsOf(*panelClient).resolvers = std::move(resolvers);
  }

  std::string path(const std::string& rest) const { return std::string("/") + kPrefix + "/" + rest; }

  // Set before SetUp: the client's failures go through the session-expiry and reroute step.
  bool sessionHandling = false;
  // The bounds of the clients made from then on (SetUp's and renewPanelClient's).
  client::InputLimits limits;
  std::shared_ptr<async::VirtualClock> clock;
  prefs::Store prefs{test_env::freshPrefsFile()};
  std::unique_ptr<client::PanelClient> panelClient;
  std::unique_ptr<test_http::FakeHttpServer> panel;
};

}  // namespace panel_test
