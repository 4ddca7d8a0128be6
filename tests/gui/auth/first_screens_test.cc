/*
 * Runs the start-up controller and app with the real first screens and checks which one ends up as
 * the only page. The services and the controller's window are fakes, while the screens are drawn
 * in a real Gtk::Window. A test first sets what the services will report, then calls start(), then
 * waits in shows() for the expected page.
 */
#include <gtest/gtest.h>

#include "auth_window.h"
#include "client/controllers/startup_controller.h"
#include "client/services/theme_prefs.h"
#include "client/services/ui_scale.h"
#include "platform/async/scope.h"
#include "unit/ui_logic/fake_startup_services.h"
#include "unit/ui_logic/recording_window.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace first_screens_test {

using namespace std::chrono_literals;

namespace {

// Start-up with the real first screens: the choice it makes is the controller's, the screens
// are ours.
class StartupScreens : public testing::Test {
 protected:
  void SetUp() override {
    // The virtual clock goes in before the controller is made, because the controller is given
    // that clock's current time.
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(400, 647);
    controller = std::make_unique<client::StartupController>(services, fakeWindow, scale, "Test",
                                                             async::clock().steady_now());
  }
  void TearDown() override {
    clock->advance(5s);
    // The app was built on the controller and the window, so it goes first. The real clock returns
    // only after the last pending events have run.
    app.reset();
    controller.reset();
    window.reset();
    ui_testing::pumpPending();
    async::setClock(nullptr);
  }
  void start() {
    app = std::make_unique<client::StartupApp>(*window, *controller, scale, theme, log, toasts,
                                               client::makeFirstScreens(panel, auth_gui::tr, client::Toasts(toasts)),
                                               auth_gui::tr);
    window->show();
  }
  bool shows(const std::string& page) {
    return async::pumpUntil([&] {
      // A depth of 1 means the page replaced the earlier ones, with nothing to go back to. It is
      // tested first, so top() is read only when there is a page.
      return app->navigator().depth() == 1 && app->navigator().top()->name() == page;
    });
  }

  std::shared_ptr<async::VirtualClock> clock;
  client::FakeServices services;
  // The sign-in screen's; these tests send nothing through it.
  prefs::Store prefs{test_env::freshPrefsFile()};
  // Members are built in the order declared, so prefs must stay above panel, scale and theme,
  // which take it.
  client::PanelClient panel{prefs};
  client::RecordingWindow fakeWindow;
  client::UiScale scale{prefs};
  client::ThemePrefs theme{prefs};
  client::LogBuffer log;
  client::ToastCenter toasts;
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<client::StartupController> controller;
  std::unique_ptr<client::StartupApp> app;
};

TEST_F(StartupScreens, AStoredTokenOpensTheDashboardAndAnExpiredSessionTheSignIn) {
  services.token = "tok";
  start();
  ASSERT_TRUE(shows("dashboard"));
  EXPECT_TRUE(ui_testing::exists(*window, "dashboard-tab-bar"));

  async::Scope scope;
  // The scope holds the running task while shows() pumps the loop, so it has to live past that
  // wait.
  scope.spawn(controller->handleSessionExpired());
  ASSERT_TRUE(shows("login"));
  EXPECT_TRUE(ui_testing::exists(*window, "login-screen"));
}

TEST_F(StartupScreens, WithoutATokenAKnownRouteOpensTheSignIn) {
  services.routeRestored = true;
  services.base = "http://127.0.0.1:1";
  start();
  ASSERT_TRUE(shows("login"));
}

}  // namespace

}  // namespace first_screens_test
