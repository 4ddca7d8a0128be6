#include <gtest/gtest.h>

#include <filesystem>

#include "auth_window.h"
#include "platform/ui/theme.h"
#include "support/gui/screenshot.h"

namespace screenshot_test {

using namespace std::chrono_literals;

namespace {

class Screenshots : public auth_gui::AuthWindow, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    AuthWindow::SetUp();
    auto& theme = ui::Theme::instance();
    theme.setBackgrounds(ui::Color::fromArgb(0xFFF2F2F7), ui::Color::fromArgb(0xFF121212));
    theme.setDark(GetParam());
  }
  void TearDown() override {
    ui::Theme::instance().setDark(false);
    AuthWindow::TearDown();
  }
  std::string shot(const std::string& screen) {
    std::string path = auth_gui::screenshotPath(screen + (GetParam() ? "_dark" : "_light"));
    advance(300ms);
    // Read back from the screen: an off-screen drawing leaves out the windows of overlay
    // children such as the tab bar. The page stack's cross-fade ends first, so that the picture
    // holds one page only.
    real_input::savePicture(*window, path);
    return path;
  }
};

TEST_P(Screenshots, SignInAndDashboard) {
  openSignIn();
  type("email", "demo@example.com");
  auto signIn = shot("sign_in");
  EXPECT_TRUE(std::filesystem::exists(signIn));

  navigator->replaceAll(screens.dashboard());
  ASSERT_TRUE(waitForTop("dashboard"));
  auto dashboard = shot("dashboard");
  EXPECT_TRUE(std::filesystem::exists(dashboard));
  // The page background follows the scheme.
  auto middle = test_gui::middlePixel(dashboard);
  if (GetParam()) EXPECT_LT(middle[0], 60);
  else EXPECT_GT(middle[0], 200);
  EXPECT_TRUE(find("dashboard-tab-bar").get_mapped());
}

INSTANTIATE_TEST_SUITE_P(Schemes, Screenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace

}  // namespace screenshot_test
