/*
 * Runs StartupApp in a real window over fake services, from the loading screen to the error
 * screen, sign-in or dashboard. A test sets the services' answers, calls makeApp() and shows the
 * window; the route search begins only after that. Waits of the services follow a virtual clock
 * moved by advance(), while page transitions take real time and are awaited with pumpUntil. The
 * session expiry, leftover core and theme tests start from the same fixture.
 */
#include <gtkmm/label.h>

#include "client/config.h"
#include "client/controllers/startup_controller.h"
#include "client/services/theme_prefs.h"
#include "client/services/ui_scale.h"
#include "platform/async/run.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"
#include "client/screens/startup_app.h"
#include "client/services/toast_center.h"
#include "unit/ui_logic/fake_startup_services.h"
#include "unit/ui_logic/recording_window.h"
#include "window_fixture.h"

namespace startup_app_test {

using namespace std::chrono_literals;

namespace {

class NamedPage : public ui::Page {
 public:
  explicit NamedPage(const std::string& name) : ui::Page(name) {
    _label.set_name(name);
    _label.set_text(name);
  }
  Gtk::Widget& widget() override { return _label; }

 private:
  Gtk::Label _label;
};

// The marks show that a text went through the translator: a key put on screen directly would
// appear without them.
std::string bracketedKey(const std::string& key) { return "«" + key + "»"; }

class StartupAppView : public testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    // Set before the controller is made, which takes its starting time from this clock.
    async::setClock(clock);
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(400, 647);
    controller = std::make_unique<client::StartupController>(services, fakeWindow, scale, "Orvane Connect",
                                                             async::clock().steady_now());
  }
  void TearDown() override {
    // Lets toasts and pending waits run out while the app they belong to is still there.
    advance(5s);
    // The app refers to the controller and the window, so it goes first. The clock is put back
    // last, once nothing of the test needs it.
    app.reset();
    controller.reset();
    window.reset();
    ui_testing::pumpPending();
    async::setClock(nullptr);
  }
  // Called by each test itself, after it has set up the services that the start will ask.
  void makeApp() {
    client::StartupApp::Screens screens;
    screens.signIn = [] { return std::make_unique<NamedPage>("sign-in"); };
    screens.dashboard = [] { return std::make_unique<NamedPage>("dashboard"); };
    app = std::make_unique<client::StartupApp>(*window, *controller, scale, theme, log, toastCenter, screens,
                                               bracketedKey);
  }
  void advance(std::chrono::milliseconds total) {
    // Moves in frames of 16ms with a layout after each, so that animations and timers see the
    // steps between. The last step is cut to fit: 100ms makes six of 16ms and one of 4ms.
    for (auto done = 0ms; done < total; done += 16ms) {
      clock->advance(std::min(16ms, total - done));
      ui_testing::layout(*window);
    }
  }

  std::shared_ptr<async::VirtualClock> clock;
  client::FakeServices services;
  client::RecordingWindow fakeWindow;
  // Declared before scale and theme, which are built from it.
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::UiScale scale{prefs};
  client::ThemePrefs theme{prefs};
  client::LogBuffer log;
  client::ToastCenter toastCenter;
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<client::StartupController> controller;
  std::unique_ptr<client::StartupApp> app;
};

TEST_F(StartupAppView, LoadingThenTheErrorScreenWhenNoRouteAnswersThenRetry) {
  // No address is set for the search to find, so after 3s it ends without a route and the error
  // screen comes up.
  services.searchTakes = 3s;
  makeApp();
  EXPECT_TRUE(ui_testing::exists(*window, "loading-screen"));
  // Nothing but local work before the loading screen has been drawn.
  EXPECT_TRUE(fakeWindow.steps.empty());
  window->show();
  ASSERT_TRUE(async::pumpUntil([&] { return services.searches == 1; }));
  auto& status = ui_testing::find<Gtk::Label>(*window, "loading-status");
  EXPECT_EQ(status.get_text(), "«app.connecting_server»");
  real_input::savePicture(*window, screenshotPath("startup_loading"));

  advance(3s);
  ASSERT_TRUE(ui_testing::exists(*window, "error-screen"));
  EXPECT_EQ(ui_testing::find<Gtk::Label>(*window, "error-message").get_text(),
            "«app.server_unreachable»");
  real_input::savePicture(*window, screenshotPath("startup_error"));

  // Set before the retry, whose search takes 3s again; the loading screen is therefore seen once
  // more before sign-in.
  services.searchFinds = "https://b.test";
  real_input::click(ui_testing::find(*window, "error-retry"));
  ui_testing::layout(*window);
  EXPECT_TRUE(ui_testing::exists(*window, "loading-screen"));
  EXPECT_EQ(ui_testing::find<Gtk::Label>(*window, "loading-status").get_text(),
            "«app.connecting_server»");
  advance(3s);
  EXPECT_TRUE(ui_testing::exists(*window, "sign-in"));
  // The pages that left go once the page transition (real time) is over.
  EXPECT_TRUE(async::pumpUntil([&] { return !ui_testing::exists(*window, "error-screen"); }));
  EXPECT_FALSE(ui_testing::exists(*window, "loading-screen"));
}

TEST_F(StartupAppView, SessionExpiryReplacesEveryPageBySignInWithAWarning) {
  // With a token, the start leads to the dashboard instead of sign-in.
  services.token = "tok";
  makeApp();
  window->show();
  ASSERT_TRUE(async::pumpUntil([&] { return ui_testing::exists(*window, "dashboard"); }));
  // A second page on the stack, so that a depth of 1 further down proves that all were replaced
  // and not just the top one.
  app->navigator().push(std::make_unique<NamedPage>("orders"));

  async::Scope scope;
  // Spawned and not blocked on, so the handler makes progress while the loop is pumped below.
  scope.spawn(controller->handleSessionExpired());
  ASSERT_TRUE(async::pumpUntil([&] {
    return app->navigator().depth() == 1 && app->navigator().top()->name() == "sign-in";
  }));
  ASSERT_TRUE(async::pumpUntil([&] { return !toastCenter.toasts().empty(); }));
  auto toast = toastCenter.toasts().back();
  EXPECT_EQ(toast.kind, client::ToastKind::warning);
  EXPECT_EQ(toast.message, "«offline.session_expired»");
  // The expiry must be announced once, not once for each page that left.
  EXPECT_EQ(toastCenter.toasts().size(), 1u);
}

TEST_F(StartupAppView, TheLeftoverCoreCheckRunsOnceTheFirstScreenIsDrawn) {
  services.token = "tok";
  makeApp();
  window->show();
  ASSERT_TRUE(async::pumpUntil([&] { return ui_testing::exists(*window, "dashboard"); }));
  EXPECT_EQ(services.holds, 1) << "core starts are held from the first screen on";
  ASSERT_TRUE(async::pumpUntil([&] { return services.stops == 1; }));
  EXPECT_TRUE(async::pumpUntil([&] { return services.startHold.done(); }));
}

TEST_F(StartupAppView, TheThemeFollowsTheUsersChoice) {
  makeApp();
  // The theme is one shared instance, so this reference sees each change made through the
  // preferences.
  auto& drawn = ui::Theme::instance();
  // Blocks until the choice has been carried through, so the colours can be checked on the next
  // lines.
  async::blockOn(theme.set(client::ThemeMode::dark));
  EXPECT_TRUE(drawn.dark());
  // Alpha comes first in the value: FF is opaque, followed by 12 for red, green and blue.
  EXPECT_EQ(drawn.scheme().background.argb(), 0xFF121212u);
  async::blockOn(theme.set(client::ThemeMode::light));
  EXPECT_FALSE(drawn.dark());
  EXPECT_EQ(drawn.scheme().background.argb(), 0xFFF2F2F7u);
  // The build's `theme` colour is the seed and so the primary colour.
  EXPECT_EQ(drawn.scheme().primary.argb(),
            client::StartupController::seedColor(client::config()["theme"]));
}

}  // namespace

}  // namespace startup_app_test
