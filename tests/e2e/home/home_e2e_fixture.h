#pragma once
// The whole client in-process against the demo panel and the stand-in core, on real time: the
// panel, a local web server for whatever the client fetches through its core, the desktop
// proxy on gsettings' keyfile backend, and the window with the first screens.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>

#include "client/app_context.h"
#include "client/services/app_toast.h"
#include "client/screens/dash/home/home_page.h"
#include "client/screens/first_screens.h"
#include "client/screens/settings/settings_page.h"
#include "client/services/api_route.h"
#include "client/services/ip_location.h"
#include "client/services/panel_client.h"
#include "client/services/pref_keys.h"
#include "client/services/request.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_binary_detail.h"
#include "client/services/singbox/singbox_clash_api.h"
#include "client/services/singbox/singbox_service.h"
#include "platform/assets/assets.h"
#include "platform/async/run.h"
#include "platform/http/client.h"
#include "platform/l10n/translations.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"
#include "platform/process/process.h"
#include "platform/ui/navigator.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/theme.h"
#include "plugins/proxy_manager/proxy_commands.h"
#include "support/core/fake_http_server.h"
#include "support/env/test_env.h"
#include "support/gui/ui_testing.h"
#include "tools/demo-panel/demo_data.h"
#include "tools/demo-panel/panel_server.h"
#include "unit/auth/demo_panel_client.h"

namespace home_e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using auth_test::kPassword;

inline const l10n::Translations& english() {
  static const l10n::Translations texts = [] {
    auto file = assets::read("translations/en.json");
    if (!file) throw std::runtime_error("no English translation file among the assets");
    return l10n::Translations::parse(*file);
  }();
  return texts;
}
inline std::string tr(const std::string& key) { return english().find(key).value_or(key); }

// What the launcher's proxy_manager plug-in runs for the desktop proxy, run here directly.
class DesktopProxy : public client::SystemProxyControl {
 public:
  async::Task<void> set(std::string kind, std::string host, int port) override {
    for (auto& command : engine::setCommands(kind, host, port, false)) co_await runChecked(command);
  }
  async::Task<void> clean(client::ProxyDesktops desktops) override {
    for (auto& command : engine::cleanCommands(desktops.gnome, false)) co_await runChecked(command);
  }

 private:
  static async::Task<void> runChecked(std::vector<std::string> command) {
    proc::RunOptions options;
    options.timeout = 10s;
    proc::RunResult result = co_await proc::run(command, options);
    if (result.exitCode != 0) throw std::runtime_error("gsettings failed: " + result.err);
  }
};

inline std::string gsettingsGet(const std::string& schema, const std::string& key) {
  std::vector<std::string> argv{"gsettings", "get", schema, key};
  proc::RunResult result = async::blockOn(proc::run(argv));
  std::string value = result.out;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

inline std::string screenshotPath(const std::string& name) {
  return std::string(CLIENT_BUNDLE_DIR) + "/../screenshots/" + name + ".png";
}

class HomeEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", test_env::freshDir("config").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    client::PanelClient::Settings panelSettings;
    panelSettings.textLookup = tr;
    panelSettings.sessionHandling = sessionHandling;
    context.emplace(prefs, client::DesktopChannels{std::make_shared<DesktopProxy>()}, std::move(panelSettings));
    // Other end-to-end tests run cores beside this one; a core restarted on its ports finds them
    // taken when another core claimed them in between, so each test starts from ports of its own:
    // the control port, and the mixed port as a user would choose one.
    core().clashApiPortStart = test_env::freeLoopbackPort();
    const std::string support = prefs::supportDir();
    for (const auto& entry : fs::directory_iterator(support)) fs::remove_all(entry.path());
    async::blockOn(prefs.setInt("mixed_port", test_env::freeLoopbackPort()));

    demo::PanelOptions options;
    options.apiPrefix = apiPrefix;
    options.demoPassword = kPassword;
    options.flavour = flavour;
    options.stock = stock;
    options.longTexts = longTexts;
    panel = std::make_unique<demo::PanelServer>(options);
    panel->start();
    // The demo's welcome popup would open over the page these cases drive.
    panel->withState([](demo::PanelState& s) {
      for (auto& notice : s.notices) notice.tags = nlohmann::json::array();
    });
    auth_test::DemoPanelClient::configure(context->panel, panel->baseUrl(), apiPrefix);

    // Everything the client fetches through its own core stays on this machine.
    web = std::make_unique<test_http::FakeHttpServer>();
    web->reply("/hello", 200, "text/plain", "hello through the core");
    web->reply("/rules.srs", 200, "application/octet-stream", "rules");
    web->reply("/ip", 404, "text/plain", "");
    client::singbox_binary_detail::useRuleSetSources(std::map<std::string, std::vector<std::string>>{
        {"geoip-cn.srs", {web->url() + "/rules.srs"}}, {"geosite-cn.srs", {web->url() + "/rules.srs"}}});
    context->ipLocation = client::IpLocationService({web->url() + "/ip", web->url() + "/ip"});
    ASSERT_TRUE(async::blockOn(client::SingboxBinary::ensureBinaryFromAssetsIfMissing()) ||
                fs::exists(client::SingboxBinary::resolveRunnableBinaryPath()));

    ui::Theme::instance().apply();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(400, 647);
    navigator = std::make_unique<ui::Navigator>();
    host = std::make_unique<ui::OverlayHost>(*window, *navigator);
    client::DashboardPages pages;
    pages.home = [this](std::function<void()> goPurchase) {
      auto page = client::makeHomePage(tr, std::move(goPurchase), *context);
      home = dynamic_cast<client::HomePage*>(page.get());
      return page;
    };
    pages.settings = [this](client::PageMaker signIn) {
      return client::makeSettingsPage(client::SettingsRoutes{tr, client::Toasts(context->toasts), std::move(signIn)},
                                      *context);
    };
    screens = client::makeFirstScreens(context->panel, tr, client::Toasts(context->toasts), pages);
  }

  void TearDown() override {
    host.reset();
    navigator.reset();
    window.reset();
    ui_testing::pumpPending();
    async::blockOn(core().stop());
    context.reset();
    client::singbox_binary_detail::useRuleSetSources(std::nullopt);
    panel->stop();
  }

  template <class T = Gtk::Widget>
  T& find(const std::string& name) {
    return ui_testing::find<T>(*window, name);
  }

  // Opens the sign-in screen and submits the demo account's credentials.
  void submitSignIn() {
    navigator->push(screens.signIn());
    window->show();
    ASSERT_TRUE(async::pumpUntil([&] { return window->get_mapped(); }));
    real_input::typeText(find<Gtk::Entry>("email"), demo::kDemoEmail);
    real_input::typeText(find<Gtk::Entry>("password"), kPassword);
    real_input::click(find("auth-submit"));
  }

  // Signs in with the demo account and waits until the home page has its core running.
  void signInUntilCoreRuns() {
    ASSERT_NO_FATAL_FAILURE(submitSignIn());
    ASSERT_NO_FATAL_FAILURE(waitUntilCoreRuns());
  }

  // After the sign-in was sent: waits until the home page has its core running.
  void waitUntilCoreRuns() {
    ASSERT_TRUE(async::pumpUntil([&] { return home != nullptr; }, 15s)) << "the dashboard opens";
    ASSERT_TRUE(async::pumpUntil([&] { return home->controller().state().coreRunning; }, 30s))
        << home->controller().state().statusText;
  }

  // The local server's "/hello", asked through an HTTP proxy on a loopback port.
  http::Response helloThrough(int port) {
    http::ClientOptions options;
    options.proxy = http::Proxy::localHttp(static_cast<uint16_t>(port));
    http::Client through(std::move(options));
    http::Request request;
    request.path = web->url() + "/hello";
    request.responseType = http::ResponseType::text;
    return async::blockOn(through.send(request));
  }

  client::SingboxService& core() { return context->core; }

  // Set before SetUp runs to give the panel and the client another prefix.
  std::string apiPrefix = "/api/v1";
  demo::Flavour flavour = demo::Flavour::V2Board;
  bool stock = false;
  // Every text the panel sends long and unbroken (the demo panel's long-text mode).
  bool longTexts = false;
  // The panel client's failures go through the session-expiry and reroute step, as the
  // program's do.
  bool sessionHandling = false;
  // The program's own preference file, emptied with the support directory before its first use,
  // and the client's services on it, new for each case.
  prefs::Store prefs;
  std::optional<client::AppContext> context;
  std::unique_ptr<demo::PanelServer> panel;
  std::unique_ptr<test_http::FakeHttpServer> web;
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<ui::Navigator> navigator;
  std::unique_ptr<ui::OverlayHost> host;
  client::StartupApp::Screens screens;
  client::HomePage* home = nullptr;
};

}  // namespace home_e2e
