#pragma once
// The client's panel API pointed at a demo panel on loopback: fresh preferences and client
// state, the build configuration replaced by test values (the demo panel as the only route),
// virtual time for every timer of the client, and translations that are the keys themselves.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/config.h"
#include "client/services/app_toast.h"
#include "client/services/panel_client_internal.h"
#include "client/services/request.h"
#include "client/services/toast_center.h"
#include "platform/async/clock.h"
#include "platform/async/run.h"
#include "platform/async/virtual_clock.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"
#include "tools/demo-panel/demo_data.h"
#include "tools/demo-panel/panel_server.h"

namespace auth_test {

inline constexpr const char* kPassword = "demo-password-1";

// The messages of the toasts on screen, oldest first; then they are gone.
inline std::vector<std::string> takeToasts(client::ToastCenter& center) {
  std::vector<std::string> out;
  for (const auto& t : center.toasts()) {
    if (t.phase == client::ToastCenter::Phase::leaving) continue;
    out.push_back(t.message);
    center.dismiss(t.id);
  }
  return out;
}
inline std::vector<std::string> toastsOf(const client::ToastCenter& center, client::ToastKind kind) {
  std::vector<std::string> out;
  for (const auto& t : center.toasts()) {
    if (t.kind == kind && t.phase != client::ToastCenter::Phase::leaving) out.push_back(t.message);
  }
  return out;
}

class DemoPanelClient {
 public:
  explicit DemoPanelClient(demo::Flavour flavour = demo::Flavour::V2Board) : DemoPanelClient(withFlavour(flavour)) {}
  // `options` picks the flavour and its stock mode; prefix and password are the test's own.
  explicit DemoPanelClient(demo::PanelOptions options) {
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    panelClient = std::make_unique<client::PanelClient>(prefs());
    options.apiPrefix = "/api/v1";
    options.demoPassword = kPassword;
    panel = std::make_unique<demo::PanelServer>(options);
    panel->start();
    configure(*panelClient, panel->baseUrl());
    // What registration reads of the site configuration, back to the demo's defaults.
    setSite(0, 0, 0);
  }
  ~DemoPanelClient() {
    panelClient.reset();
    panel->stop();
    async::setClock(nullptr);
  }

  static demo::PanelOptions withFlavour(demo::Flavour flavour) {
    demo::PanelOptions options;
    options.flavour = flavour;
    return options;
  }

  // A new panel client, as a new process has: it holds nothing of the one before.
  void renewPanelClient() {
    panelClient.reset();
    panelClient = std::make_unique<client::PanelClient>(prefs());
    configure(*panelClient, panel->baseUrl());
  }
  // A new process on the preference file at `path`: a store of its own and a new panel client.
  void usePrefsFile(const std::string& path) {
    panelClient.reset();
    store.emplace(path);
    renewPanelClient();
  }
  prefs::Store& prefs() { return *store; }
  // The client's failures go through the session-expiry and reroute step, as the program's do.
  void handleSessions() {
    auto& parts = client::detail::partsOf(*panelClient);
    parts.errorStep = client::detail::sessionStep(&parts);
  }
  // How the client's error texts read their keys.
  void useTextLookup(client::Translate lookup) { client::detail::partsOf(*panelClient).textLookup = std::move(lookup); }

  // The build's route settings of `panelClient`: `fallback` as the only candidate.
  static void configure(client::PanelClient& panelClient, const std::string& fallback,
                        const std::string& apiPrefix = "/api/v1") {
    setBuild(panelClient, {{"dns_api_list", ""}, {"oss_api_list", ""}, {"fallback_api", fallback}, {"ua", "UA-TEST"},
                           {"api_secret", ""}, {"api_prefix", apiPrefix}, {"api_encrypt", "false"}});
  }
  // What `panelClient` reads in place of the build configuration.
  static void setBuild(client::PanelClient& panelClient, client::ConfigEntries entries) {
    client::detail::partsOf(panelClient).config = std::move(entries);
  }

  // The switches and the domain list registration follows, on the panel and in the client's
  // copy of the site configuration.
  void setSite(nlohmann::json emailVerify, nlohmann::json inviteForce, nlohmann::json suffixes) {
    nlohmann::json site = {{"is_email_verify", emailVerify},
                           {"is_invite_force", inviteForce},
                           {"email_whitelist_suffix", suffixes}};
    panel->withState([&](demo::PanelState& s) {
      for (auto& [key, value] : site.items()) s.siteConfig[key] = value;
    });
    client::updateRemoteConfig(site);
  }

  std::vector<demo::JournalEntry> calls(const std::string& route) const { return panel->journal(route); }
  // Returns once a request sent now has its answer: an answer the panel gave before it has
  // reached the client by then, and a request the client sent before it has reached the panel.
  void roundTrip() { async::blockOn(panelClient->api().get("guest/comm/config")); }
  std::vector<std::string> routes() const {
    std::vector<std::string> out;
    for (const auto& e : panel->journal()) out.push_back(e.route);
    return out;
  }

  // The messages of the toasts on screen, oldest first; then they are gone.
  std::vector<std::string> takeToasts() { return auth_test::takeToasts(toastCenter); }
  std::vector<std::string> toastsOf(client::ToastKind kind) const { return auth_test::toastsOf(toastCenter, kind); }

  // The toasts the client shows, first in and last out.
  client::ToastCenter toastCenter;
  // What the client's pages and models are handed to show their toasts on `toastCenter`.
  client::Toasts toasts() { return client::Toasts(toastCenter); }
  // The client's preferences, on a file of this test's own until usePrefsFile.
  std::optional<prefs::Store> store{std::in_place, test_env::freshPrefsFile()};
  std::shared_ptr<async::VirtualClock> clock;
  std::unique_ptr<client::PanelClient> panelClient;
  std::unique_ptr<demo::PanelServer> panel;
};

inline std::string keyAsText(const std::string& key) { return key; }

}  // namespace auth_test
