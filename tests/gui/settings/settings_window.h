#pragma once
// The dashboard with the real settings page in a real window, against the demo panel, signed
// in as the demo user, on virtual time.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/screens/settings/account_pages.h"
#include "client/screens/settings/log_page.h"
#include "client/screens/settings/orders_page.h"
#include "client/controllers/settings/settings_engine.h"
#include "client/screens/settings/settings_page.h"
#include "client/services/session_state.h"
#include "client/services/theme_prefs.h"
#include "client/services/ui_scale.h"
#include "client/services/url_opener.h"
#include "gui/auth/auth_window.h"
#include "platform/async/run.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"
#include "support/core/test_log.h"
#include "support/env/test_env.h"
#include "support/gui/screenshot.h"
#include "support/gui/stale_texts.h"

namespace settings_gui {

// The log-out steps without an engine: counted, never failing.
class CountingSession : public client::SettingsSession {
 public:
  CountingSession(int* steps, client::PanelClient& panel) : _steps(steps), _panel(panel) {}
  async::Task<void> clearSystemProxy() override { return step(); }
  async::Task<void> stopCore() override { return step(); }
  async::Task<void> supportReset() override { return step(); }
  async::Task<void> logout() override {
    ++*_steps;
    return _panel.logout();
  }

 private:
  async::Task<void> step() {
    ++*_steps;
    co_return;
  }
  int* _steps;
  client::PanelClient& _panel;
};

class SettingsWindow : public auth_gui::AuthWindow {
 protected:
  void SetUp() override {
    pages.settings = [this](client::PageMaker signIn) {
      client::SettingsRoutes routes{translate(), client::Toasts(env->toastCenter), std::move(signIn)};
      client::addAccountPages(routes, *env->panelClient);
      client::routeOrderPages(routes, *env->panelClient, desktop.browser.get());
      routes.debugLog = [this] {
        return std::make_unique<client::LogPage>(translate(), client::Toasts(env->toastCenter), test_log::buffer());
      };
      addRoutes(routes);
      auto page = std::make_unique<client::SettingsPage>(*env->panelClient, std::move(routes), coreSettings, prefs,
                                                         std::make_unique<CountingSession>(&logoutSteps, *env->panelClient), theme,
                                                         scale, desktop, updates);
      settings = page.get();
      return page;
    };
    AuthWindow::SetUp();
    // The build's switches as this deployment ships them.
    auth_test::DemoPanelClient::setBuild(*env->panelClient, {
        {"dns_api_list", ""}, {"oss_api_list", ""}, {"fallback_api", env->panel->baseUrl()}, {"ua", "UA-TEST"},
        {"api_secret", ""}, {"api_prefix", "/api/v1"}, {"api_encrypt", "false"}, {"backend_type", demo::flavourName(flavour)},
        {"show_traffic_log", "true"}, {"show_ticket", "true"}, {"show_debug_log", "false"}, {"website_url", ""}});
    auto token = env->panel->issueToken(demo::kDemoEmail);
    async::blockOn(env->panelClient->saveAuthToken(token));
    if (followsLocale) {
      async::blockOn(l10n::setLocale({"en", ""}, prefs));
      screens = client::makeFirstScreens(*env->panelClient, translate(), env->toasts(), pages);
    }
  }
  void TearDown() override {
    if (followsLocale) async::blockOn(l10n::setLocale({"en", ""}, prefs));
    settings = nullptr;
    AuthWindow::TearDown();
  }
  virtual client::Translate translate() {
    if (!followsLocale) return auth_gui::tr;
    return [](const std::string& key) { return l10n::tr(key); };
  }
  // English to Chinese and back, as the language page does it: each text of the old language
  // still anywhere in the window (every page and sheet) after a switch, with the switch named.
  std::vector<std::string> languageRoundTrip() {
    std::vector<std::string> left;
    const std::string english = "en", chinese = "zh-CN";
    for (const auto& [from, to] : {std::pair{english, chinese}, std::pair{chinese, english}}) {
      async::blockOn(l10n::setLocale(*l10n::parseLocale(to), prefs));
      ui_testing::layout(*window);
      for (const auto& text : ui_testing::textsLeftInLanguage(*window, from, to)) {
        left.push_back(from + " to " + to + ": " + text);
      }
    }
    return left;
  }
  // The pages and sheets a test wants the settings page to reach.
  virtual void addRoutes(client::SettingsRoutes&) {}

  // The dashboard on its settings tab, with the account data in.
  void openSettings() {
    navigator->push(screens.dashboard());
    showWindow();
    click("tab-2");
    ASSERT_TRUE(settings);
    ASSERT_TRUE(async::pumpUntil([&] { return !settings->model().loadingUser; }));
    advance(std::chrono::milliseconds(300));
  }
  std::string text(const std::string& name) { return find<Gtk::Label>(name).get_text(); }
  bool shown(const std::string& name) { return ui_testing::exists(*window, name) && find(name).is_visible(); }

  // The page stack's cross-fade over, the picture as the X server shows it (overlay children
  // included).
  std::string shot(const std::string& name) {
    // Toasts of earlier steps would cover the title bars.
    env->takeToasts();
    advance(std::chrono::milliseconds(400));
    std::string path = auth_gui::screenshotPath(name);
    real_input::savePicture(*window, path);
    return path;
  }

  // The client's own lookup in place of the English file, so that a change of locale reaches
  // every screen; set before SetUp.
  bool followsLocale = false;
  client::SettingsPage* settings = nullptr;
  int logoutSteps = 0;
  // The preferences of the window's own services (the panel client keeps its token in its
  // own store).
  prefs::Store prefs{test_env::freshPrefsFile()};
  // A core service of the window's own, which no case starts.
  client::SingboxService core{prefs};
  client::SingboxSettingsEngine coreSettings{core};
  // The appearance the page is handed, the window's own.
  client::ThemePrefs theme{prefs};
  client::UiScale scale{prefs};
  client::UpdateChecker updates;
  // The main window the page resizes and the browser its links go to; a case sets them before
  // it opens the page.
  client::DesktopChannels desktop;
};

}  // namespace settings_gui
