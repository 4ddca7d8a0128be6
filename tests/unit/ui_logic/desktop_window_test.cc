/*
 * Pins the exact window calls made by setupDesktopWindow and applyDesktopWindowSize.
 * RecordingWindow turns each call into a short text, and blockOn runs the task to its end. The
 * whole list is then compared, so an extra, missing or reordered call fails.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/services/desktop_window.h"
#include "recording_window.h"
#include "client/services/ui_scale.h"
#include "platform/async/run.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace client {
namespace {

class DesktopWindow : public testing::Test {
 protected:
  // The expected sizes are 400 x 647 times this factor: 400 * 1.3 = 520.0 and 647 * 1.3 = 841.1.
  void SetUp() override { scale.factor.set(1.3); }

  prefs::Store prefs{test_env::freshPrefsFile()};
  UiScale scale{prefs};
};

TEST_F(DesktopWindow, SetUpShowsAFixedCentredWindowAtTheScaledSize) {
  RecordingWindow w;
  async::blockOn(setupDesktopWindow(w, scale, "Orvane Connect"));
  const std::vector<std::string> expected = {
      "init",          "ready 520.0x841.1", "size 520.0x841.1", "center",
      "min 520.0x841.1", "max 520.0x841.1", "not maximizable", "fixed",
      "prevent close", "show",              "focus"};
  EXPECT_EQ(w.steps, expected);
  ASSERT_TRUE(w.options);
  EXPECT_EQ(w.options->title, "Orvane Connect");
  EXPECT_TRUE(w.options->center);
  EXPECT_TRUE(w.options->normalTitleBar);
}

TEST_F(DesktopWindow, ResizeReleasesTheLimitsFirstAndCentresAgain) {
  RecordingWindow w;
  async::blockOn(applyDesktopWindowSize(w, scale));
  // Setup leaves minimum and maximum equal, so both are lifted before the new size is set and put
  // back afterwards.
  const std::vector<std::string> expected = {
      "resizable",        "min 0.0x0.0",    "max none", "size 520.0x841.1",
      "min 520.0x841.1", "max 520.0x841.1", "fixed",    "center"};
  EXPECT_EQ(w.steps, expected);
}

}  // namespace
}  // namespace client
