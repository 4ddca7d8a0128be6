/*
 * Takes pictures of the settings page and of the sheets and pages it opens, once in the light and
 * once in the dark scheme. One test walks through them in a fixed order, and each stop returns to
 * the settings page before the next click. Faults set on the demo panel hold the traffic log in
 * its loading and error states. A run checks that the picture files exist, not what they show.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "client/services/app_logger.h"
#include "platform/ui/theme.h"
#include "settings_window.h"

namespace screenshot_test {

using namespace std::chrono_literals;

namespace {

class Screenshots : public settings_gui::SettingsWindow, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SettingsWindow::SetUp();
    auto& theme = ui::Theme::instance();
    theme.setBackgrounds(ui::Color::fromArgb(0xFFF2F2F7), ui::Color::fromArgb(0xFF121212));
    theme.setDark(GetParam());
  }
  void TearDown() override {
    // The theme outlives the window, so the dark scheme is taken back for later tests.
    ui::Theme::instance().setDark(false);
    SettingsWindow::TearDown();
  }
  std::string shotOf(const std::string& screen) {
    auto path = shot("settings_" + screen + (GetParam() ? "_dark" : "_light"));
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    return path;
  }
  void back() {
    navigator->pop();
    advance(300ms);
  }
};

TEST_P(Screenshots, TheSettingsPageAndEverySheetAndPage) {
  openSettings();
  shotOf("page");
  // The lower half: more information, logout and the version line.
  auto adj = settings->list().get_vadjustment();
  // GTK limits this to the last full page, so it lands at the bottom of the list.
  adj->set_value(adj->get_upper());
  shotOf("page_bottom");
  adj->set_value(0);

  click("settings-row-password");
  advance(300ms);
  shotOf("change_password_sheet");
  // Escape closes the sheet without submitting it, and the 300 ms let it slide out before the next
  // click.
  real_input::pressKey(*window, GDK_KEY_Escape);
  advance(300ms);

  click("settings-logout");
  advance(300ms);
  shotOf("logout_sheet");
  real_input::pressKey(*window, GDK_KEY_Escape);
  advance(300ms);

  click("settings-row-language");
  ASSERT_TRUE(waitForTop("language"));
  shotOf("language_page");
  back();

  // One entry of each level, written before the log page opens, so that the picture shows how they
  // differ.
  client::appLogger.i("[Screenshot] an info line");
  client::appLogger.w("[Screenshot] a warning that is long enough to wrap onto a second line of the log page");
  client::appLogger.e("[Screenshot] an error");
  // The debug log row stays hidden until the version line has been tapped ten times.
  for (int i = 0; i < 10; ++i) click("settings-version-tap");
  click("settings-row-debug-log");
  ASSERT_TRUE(waitForTop("log"));
  shotOf("log_page");
  click("log-clear");
  advance(300ms);
  shotOf("log_page_empty");
  back();

  // The long delay leaves the request unanswered while the picture is taken.
  env->panel->setFault("user/stat/getTrafficLog", demo::Fault::delayed(10min));
  click("settings-row-traffic-log");
  ASSERT_TRUE(waitForTop("traffic-log"));
  shotOf("traffic_log_loading");
  back();
  env->panel->setFault("user/stat/getTrafficLog", demo::Fault::withStatus(500, R"({"message":"Traffic statistics are offline"})"));
  click("settings-row-traffic-log");
  ASSERT_TRUE(async::pumpUntil([&] { return shown("traffic-error"); }));
  shotOf("traffic_log_error");
  back();
  env->panel->clearFaults();
  click("settings-row-traffic-log");
  // Either outcome will do, because the panel's own records decide whether there are cards to
  // show.
  ASSERT_TRUE(async::pumpUntil([&] { return shown("traffic-rate") || shown("traffic-empty"); }));
  shotOf("traffic_log");
}

INSTANTIATE_TEST_SUITE_P(Schemes, Screenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace

}  // namespace screenshot_test
