#pragma once
// A real window with the client's first screens against the demo panel, on virtual time, with
// the English texts of the translation files.
#include <memory>
#include <string>

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include "client/components/toast_view.h"
#include "client/screens/first_screens.h"
#include "gui/ui/window_fixture.h"
#include "platform/assets/assets.h"
#include "platform/l10n/translations.h"
#include "unit/auth/demo_panel_client.h"

namespace auth_gui {

inline const l10n::Translations& english() {
  static const l10n::Translations texts = [] {
    auto file = assets::read("translations/en.json");
    if (!file) throw std::runtime_error("no English translation file among the assets");
    return l10n::Translations::parse(*file);
  }();
  return texts;
}

inline std::string tr(const std::string& key) { return english().find(key).value_or(key); }

inline std::string screenshotPath(const std::string& name) {
  return std::string(CLIENT_BUNDLE_DIR) + "/../screenshots/" + name + ".png";
}

class AuthWindow : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    env = std::make_unique<auth_test::DemoPanelClient>(flavour);
    // One virtual clock for the window and the client.
    clock = env->clock;
    env->useTextLookup(tr);
    env->takeToasts();
    toasts = std::make_unique<client::ToastView>(*host, env->toastCenter);
    screens = client::makeFirstScreens(*env->panelClient, tr, env->toasts(), pages);
  }
  void TearDown() override {
    env->takeToasts();
    clock->advance(std::chrono::seconds(5));
    ui_testing::pumpPending();
    toasts.reset();
    host.reset();
    navigator.reset();
    window.reset();
    ui_testing::pumpPending();
    env.reset();
    WindowFixture::TearDown();
  }

  void openSignIn() {
    navigator->push(screens.signIn());
    showWindow();
  }
  // Pages below the top one stay in the window: look on the top page first, then in the
  // whole window (sheets, toasts).
  template <class T = Gtk::Widget>
  T& find(const std::string& name) {
    if (navigator->top()) {
      if (ui::findWidgetOrNull(navigator->top()->widget(), name)) {
        return ui_testing::find<T>(navigator->top()->widget(), name);
      }
    }
    return ui_testing::find<T>(*window, name);
  }
  Gtk::Entry& entry(const std::string& name) { return find<Gtk::Entry>(name); }
  void type(const std::string& name, const std::string& text) { real_input::typeText(entry(name), text); }
  void click(const std::string& name) { real_input::click(find(name)); }
  std::string topName() const { return navigator->top() ? navigator->top()->name() : ""; }
  bool waitForTop(const std::string& name) {
    return async::pumpUntil([&] { return topName() == name; });
  }
  bool waitForToast(client::ToastKind kind, const std::string& text) {
    return async::pumpUntil([&] {
      for (const auto& t : env->toastsOf(kind)) {
        if (t == text) return true;
      }
      return false;
    });
  }

  // The panel kind the demo panel speaks; set before SetUp.
  demo::Flavour flavour = demo::Flavour::V2Board;
  std::unique_ptr<auth_test::DemoPanelClient> env;
  std::unique_ptr<client::ToastView> toasts;
  client::DashboardPages pages;
  client::StartupApp::Screens screens;
};

}  // namespace auth_gui
