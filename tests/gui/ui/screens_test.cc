/*
 * Shows the loading, error and startup failure screens and the toasts in a test window, works them
 * with real input, and checks texts, callbacks, clipboard, layout and colours. Toasts go through
 * `shown` into toastCenter, and a ToastView, made by the tests that need one, draws them on the
 * overlay host. Timed steps such as the slide-in follow the fixture's clock, moved by advance().
 * Several tests also save a picture of the window.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <string>

#include <gtkmm/button.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>

#include "client/components/toast_view.h"
#include "client/screens/error_screen.h"
#include "client/screens/loading_screen.h"
#include "client/screens/startup_failure_screen.h"
#include "platform/async/time.h"
#include "platform/ui/color.h"
#include "client/services/app_toast.h"
#include "client/services/observable.h"
#include "support/gui/sweeps.h"
#include "support/gui/real_input.h"
#include "window_fixture.h"

namespace screens_test {

using namespace std::chrono_literals;

namespace {

// Readable texts for the screenshots; a key without one comes back as itself.
std::string translate(const std::string& key) {
  static const std::map<std::string, std::string> texts = {
      {"app.initializing", "Initializing…"},
      {"app.connecting_server", "Connecting to server…"},
      {"app.server_unreachable", "The server cannot be reached right now."},
      {"error_page.title", "Connection failed"},
      {"error_page.try_following", "Please try the following:"},
      {"error_page.tip_wifi", "Check your Wi-Fi or network cable"},
      {"error_page.tip_browser", "Open a website in your browser"},
      {"error_page.tip_vpn", "Turn off other VPN or proxy software"},
      {"common.retry", "Retry"},
      {"error_page.copy_log", "Copy debug log"},
      {"error_page.close_app", "Close app"},
  };
  // The toast keys "error_page.no_log" and "error_page.log_copied" have no text here, so
  // ErrorScreenActions expects the bare keys as messages.
  auto it = texts.find(key);
  return it == texts.end() ? key : it->second;
}

class Screens : public WindowFixture {
 protected:
  void TearDown() override {
    // Let every toast run out so that the next test starts with none.
    advance(5s);
    // The view was built on the fixture's host, so it goes before the fixture is torn down. In
    // tests that made no view, this does nothing.
    toasts.reset();
    WindowFixture::TearDown();
  }
  client::ToastCenter toastCenter;
  // Built from toastCenter, so it must be declared after it.
  client::Toasts shown{toastCenter};
  std::unique_ptr<client::ToastView> toasts;
};

TEST_F(Screens, LoadingScreenFollowsTheStatusKey) {
  client::Observable<std::string> status;
  auto page = std::make_unique<client::LoadingScreen>(status, translate);
  navigator->push(std::move(page));
  showWindow();
  // This local hides the fixture's `shown`, the toast sender, for the rest of the test.
  ui::Page* shown = navigator->top();
  auto& line = ui_testing::find<Gtk::Label>(*window, "loading-status");
  EXPECT_EQ(line.get_text(), "");
  status.set("app.initializing");
  EXPECT_EQ(line.get_text(), "Initializing…");
  status.set("app.connecting_server");
  EXPECT_EQ(line.get_text(), "Connecting to server…");
  // The line changed; the page did not.
  EXPECT_EQ(navigator->top(), shown);
  ui_testing::pumpPending();
  real_input::savePicture(*window, screenshotPath("loading_screen"));
}

TEST_F(Screens, ErrorScreenActions) {
  toasts = std::make_unique<client::ToastView>(*host, toastCenter);
  int retries = 0, closes = 0;
  // Captured by reference: empty for the first click on the copy button and filled before the
  // second, so one screen goes through both outcomes.
  std::optional<std::string> log;
  client::ErrorScreen::Actions actions;
  actions.retry = [&] { ++retries; };
  actions.exportLog = [&] { return log; };
  actions.closeApp = [&] { ++closes; };
  navigator->push(std::make_unique<client::ErrorScreen>(translate("app.server_unreachable"),
                                                        actions, translate, shown));
  showWindow();
  ui_testing::pumpPending();
  real_input::savePicture(*window, screenshotPath("error_screen"));

  real_input::click(ui_testing::find(*window, "error-retry"));
  EXPECT_EQ(retries, 1);

  // Nothing to export: an info toast, and the clipboard keeps what it had.
  auto clipboard = Gtk::Clipboard::get();
  // A known text, so that a copy that wrongly touches the clipboard would show.
  clipboard->set_text("before");
  real_input::click(ui_testing::find(*window, "error-copy-log"));
  auto onScreen = toastCenter.toasts();
  ASSERT_FALSE(onScreen.empty());
  EXPECT_EQ(onScreen.back().kind, client::ToastKind::info);
  EXPECT_EQ(onScreen.back().message, "error_page.no_log");
  EXPECT_EQ(clipboard->wait_for_text(), "before");

  log = "H4sIAAAAAAAA";
  real_input::click(ui_testing::find(*window, "error-copy-log"));
  // Read again, because `onScreen` is the test's own copy from before the second click.
  onScreen = toastCenter.toasts();
  EXPECT_EQ(onScreen.back().kind, client::ToastKind::success);
  EXPECT_EQ(onScreen.back().message, "error_page.log_copied");
  EXPECT_EQ(clipboard->wait_for_text(), "H4sIAAAAAAAA");

  real_input::click(ui_testing::find(*window, "error-close"));
  EXPECT_EQ(closes, 1);
}

TEST_F(Screens, AToastSlidesInAtTheTopAndATapRemovesItOnce) {
  toasts = std::make_unique<client::ToastView>(*host, toastCenter);
  showWindow();
  shown.error("Something went wrong");
  int id = toastCenter.toasts().back().id;
  // The toast's widget is named after its id in the center, which is how each test finds the one
  // it has just raised.
  std::string name = "toast-" + std::to_string(id);
  advance(300ms);
  auto& toast = ui_testing::find(*window, name);
  auto& body = ui_testing::find(toast, "toast-body");
  // Overlay children have windows of their own: positions are read relative to the host.
  int x = -1, y = -1;
  ASSERT_TRUE(body.translate_coordinates(*host, 0, 0, x, y));
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 12);
  // 20 pixels are kept free on each side: on a host 400 wide, the body starts at 20 and is 360
  // wide.
  EXPECT_EQ(body.get_allocated_width(), host->get_allocated_width() - 40);
  EXPECT_NEAR(toast.get_opacity(), 1.0, 1e-6);
  real_input::savePicture(*window, screenshotPath("toast_error"));

  real_input::click(toast);
  real_input::click(toast);  // the second tap lands while it leaves
  // The toast is still leaving 100ms after the taps and must be gone by 250ms, both from the
  // window and from the center.
  advance(100ms);
  EXPECT_TRUE(ui_testing::exists(*window, name));
  advance(150ms);
  EXPECT_FALSE(ui_testing::exists(*window, name));
  EXPECT_FALSE(toastCenter.find(id).has_value());
}

// Every kind of toast reads at the common floor for text, 4.5:1, in both schemes (the dark
// scheme's error and success toasts were at 2.8:1 and 2.5:1).
TEST_F(Screens, EveryKindOfToastReadsAtTheCommonContrastInBothSchemes) {
  toasts = std::make_unique<client::ToastView>(*host, toastCenter);
  auto& theme = ui::Theme::instance();
  // Finds the colours by the exact text of the rules in the theme's style sheet, then reads the 7
  // characters after it as "#rrggbb". A change in how the sheet words or spaces these rules breaks
  // the search, even if the colours stay the same.
  auto rule = [&](const std::string& kind) {
    std::string css = theme.css();
    std::string fg = ".toast.toast-" + kind + " label, .toast.toast-" + kind + " image { color: ";
    std::string bg = ".toast.toast-" + kind + " { background-color: ";
    auto f = css.find(fg), b = css.find(bg);
    EXPECT_NE(f, std::string::npos);
    EXPECT_NE(b, std::string::npos);
    const double text = ui::Color::fromHex(css.substr(f + fg.size(), 7)).luminance();
    const double back = ui::Color::fromHex(css.substr(b + bg.size(), 7)).luminance();
    // The WCAG contrast ratio, with the lighter luminance on top whichever of the two it is. White
    // on black gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(text, back) + 0.05) / (std::min(text, back) + 0.05);
  };
  for (const bool dark : {false, true}) {
    theme.setDark(dark);
    for (const char* kind : {"success", "error", "info", "warning"}) {
      EXPECT_GE(rule(kind), 4.5) << kind << (dark ? " in the dark scheme" : " in the light scheme");
    }
  }
  // The theme is one instance for the whole process, so later tests would otherwise start in the
  // dark scheme.
  theme.setDark(false);
}

TEST_F(Screens, ALongToastMessageIsCutAtThreeLines) {
  toasts = std::make_unique<client::ToastView>(*host, toastCenter);
  showWindow();
  shown.info("short");
  advance(300ms);
  int oneLine = ui_testing::find(*window, "toast-" +
      std::to_string(toastCenter.toasts().back().id)).get_allocated_height();
  std::string text;
  // 60 times 15 characters makes 900, far more than three lines hold.
  for (int i = 0; i < 60; ++i) text += "a long message ";
  shown.info(text);
  advance(300ms);
  int id = toastCenter.toasts().back().id;
  int cut = ui_testing::find(*window, "toast-" + std::to_string(id)).get_allocated_height();
  EXPECT_GT(cut, oneLine);
  // Three lines stay under three whole toasts because the padding counts only once. With 20 of
  // padding and lines of 18, one line makes 38 and three make 74, below 114.
  EXPECT_LT(cut, oneLine * 3);
  auto& label = ui_testing::find<Gtk::Label>(ui_testing::find(*window, "toast-" + std::to_string(id)),
                                             "toast-message");
  // Shows that the text was really shortened with an ellipsis, which the height alone would not
  // prove.
  EXPECT_TRUE(label.get_layout()->is_ellipsized());
}

TEST_F(Screens, CloseAppEndsTheProcessAtOnceWithCodeZero) {
  // The click goes through the X server: the child runs the test afresh on a connection of its
  // own, never on the parent's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The actions are left empty, so no closeApp callback takes the click and the screen ends the
  // process itself.
  navigator->push(std::make_unique<client::ErrorScreen>("x", client::ErrorScreen::Actions{},
                                                        translate, shown));
  showWindow();
  auto& close = ui_testing::find(*window, "error-close");
  // The click runs in the child process, and the empty pattern accepts whatever it prints to
  // stderr.
  EXPECT_EXIT(real_input::click(close), testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// Answers 50ms late, so the test can see the page first without the path and then, after 100ms,
// with it.
async::Task<std::optional<std::string>> crashLogLater() {
  co_await async::sleep(std::chrono::milliseconds(50));
  co_return std::string("/home/user/.local/share/app/error.log");
}

TEST_F(Screens, StartupFailureShowsTheErrorAndThenTheCrashLogPath) {
  std::string error;
  for (int i = 1; i <= 20; ++i) error += "line " + std::to_string(i) + " of the failure\n";
  navigator->push(std::make_unique<client::StartupFailureScreen>(error, crashLogLater));
  showWindow();
  auto& path = ui_testing::find<Gtk::Label>(*window, "startup-failure-path");
  EXPECT_FALSE(path.get_visible());
  advance(100ms);
  EXPECT_TRUE(path.get_visible());
  EXPECT_NE(std::string(path.get_text()).find("/home/user/.local/share/app/error.log"),
            std::string::npos);
  auto& text = ui_testing::find<Gtk::Label>(*window, "startup-failure-error");
  EXPECT_TRUE(text.get_selectable());
  EXPECT_EQ(text.get_layout()->get_line_count(), 8);
  EXPECT_EQ(std::string(text.get_text()).substr(text.get_text().bytes() - 24), "line 8 of the failure…");
  real_input::savePicture(*window, screenshotPath("startup_failure"));
}

// The page paints itself all over: behind it the launcher's view is black, and on this path no
// style sheet of the program is loaded (it was dark grey text on an unpainted black window).
TEST_F(Screens, TheStartupFailurePagePaintsItsOwnBackground) {
  // Built without a crash log source, and placed in a plain window instead of on the navigator.
  client::StartupFailureScreen page("the data folder cannot be made", nullptr);
  Gtk::Window plain;
  plain.set_default_size(400, 647);
  auto black = Gtk::CssProvider::create();
  black->load_from_data("window { background-color: #000000; }");
  // User priority outranks theme and application styles, so the window is surely black. The
  // provider applies to this window's own context and not to the page inside it.
  plain.get_style_context()->add_provider(black, GTK_STYLE_PROVIDER_PRIORITY_USER);
  plain.add(page.widget());
  plain.show();
  ASSERT_TRUE(async::pumpUntil([&] { return plain.get_mapped(); }));
  real_input::waitPainted(plain);
  EXPECT_THAT(sweeps::unpaintedRegions(plain), testing::IsEmpty());
  // The widget belongs to `page`, so it is taken out before the window is destroyed.
  plain.remove();
}

}  // namespace

}  // namespace screens_test
