/*
 * Checks UiScale's arithmetic without a display: the largest factor that fits an area, the
 * automatic factor, and how a manual choice is resolved against both. The expected values follow
 * from a 400 × 647 design that may take up 96 % of the area in each direction, rounded down to
 * steps of 0.05. An absent or degenerate area means no limit and an automatic factor of 1.0. The
 * last tests cover the window size and the log text.
 */
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "client/services/ui_scale.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace client {
namespace {

using Area = std::optional<LogicalSize>;

// manual13 is what a manual choice of 1.3 resolves to in this area.
struct ScaleCase {
  Area area;
  double maxFit, automatic, manual13;
};

// The worked table. Two rows differ from the design's first draft on purpose: the automatic
// factor is capped by what fits, so 800 × 400 gives 0.55 (not 0.7) and 500 × 2000 gives 1.2
// (not 1.5), and the window is never larger than the visible area.
const ScaleCase kTable[] = {
    {LogicalSize{1920, 1040}, 1.5, 1.0, 1.3},
    {LogicalSize{1366, 728}, 1.05, 1.0, 1.05},
    {LogicalSize{1280, 600}, 0.85, 0.85, 0.85},
    {LogicalSize{800, 400}, 0.55, 0.55, 0.7},
    {LogicalSize{1920, 1617}, 2.35, 1.0, 1.3},
    {LogicalSize{1920, 1618}, 2.4, 1.35, 1.3},
    {LogicalSize{1920, 1700}, 2.5, 1.4, 1.3},
    {LogicalSize{3840, 2080}, 3.05, 1.5, 1.3},
    {LogicalSize{500, 2000}, 1.2, 1.2, 1.2},
    {std::nullopt, std::numeric_limits<double>::infinity(), 1.0, 1.3},
};

std::string nameOf(const Area& a) {
  return a ? std::to_string(int(a->width)) + "x" + std::to_string(int(a->height)) : "unknown";
}

TEST(UiScale, WorkedTableOfFactors) {
  for (const auto& c : kTable) {
    SCOPED_TRACE(nameOf(c.area));
    // Infinity minus infinity is NaN, which is within no tolerance, so the unlimited row needs its
    // own check.
    if (std::isinf(c.maxFit)) {
      EXPECT_TRUE(std::isinf(UiScale::maxFit(c.area)));
    } else {
      EXPECT_NEAR(UiScale::maxFit(c.area), c.maxFit, 1e-9);
    }
    EXPECT_NEAR(UiScale::autoFactor(c.area), c.automatic, 1e-9);
    EXPECT_NEAR(UiScale::resolve(std::nullopt, c.area), c.automatic, 1e-9);
    // A manual choice is cut to what fits (1.05 at height 728) but not below 0.7, even where only
    // 0.55 fits, as at 800 × 400. It also stands when the automatic factor is larger: 1.3 against
    // 1.35 at height 1618.
    EXPECT_NEAR(UiScale::resolve(1.3, c.area), c.manual13, 1e-9);
  }
}

// The odd strides give sizes that rarely land on a step of the factor. The smallest area, 100 ×
// 100, needs a factor of at most 100 / 647, about 0.154, and still above zero.
TEST(UiScale, AutomaticWindowNeverExceedsTheVisibleArea) {
  for (double w = 100; w <= 4000; w += 37) {
    for (double h = 100; h <= 2400; h += 23) {
      double f = UiScale::autoFactor(LogicalSize{w, h});
      ASSERT_LE(UiScale::designWidth * f, w) << w << "x" << h;
      ASSERT_LE(UiScale::designHeight * f, h) << w << "x" << h;
      ASSERT_GT(f, 0) << w << "x" << h;
    }
  }
}

TEST(UiScale, DegenerateAreasCountAsUnknown) {
  for (Area a : {Area(LogicalSize{0, 1080}), Area(LogicalSize{1920, 0}), Area(LogicalSize{-5, -5})}) {
    EXPECT_TRUE(std::isinf(UiScale::maxFit(a)));
    EXPECT_EQ(UiScale::autoFactor(a), 1.0);
  }
}

TEST(UiScale, ExactStepsDoNotRoundDown) {
  // 647 × 1.15 / 0.96 tall: exactly 1.15 must stay 1.15, not fall to 1.1 by float error.
  double h = 647 * 1.15 / 0.96;
  // The width alone would allow 4000 × 0.96 / 400 = 9.6, so the height decides.
  EXPECT_NEAR(UiScale::maxFit(LogicalSize{4000, h}), 1.15, 1e-9);
}

TEST(UiScale, WindowSizeIsTheDesignTimesTheFactor) {
  prefs::Store prefs{test_env::freshPrefsFile()};
  UiScale scale{prefs};
  scale.factor.set(1.3);
  LogicalSize s = scale.windowSize();
  EXPECT_NEAR(s.width, 520, 1e-9);
  EXPECT_NEAR(s.height, 841.1, 1e-9);
}

TEST(UiScale, InfoLine) {
  EXPECT_EQ(UiScale::describe(1.0, false, LogicalSize{1920, 1040}),
            "[UiScale] 100%（自动，可用区域 1920×1040）");
  // The area is rounded to whole pixels for the text, 727.5 going up to 728.
  EXPECT_EQ(UiScale::describe(1.05, true, LogicalSize{1365.6, 727.5}),
            "[UiScale] 105%（手动，可用区域 1366×728）");
  EXPECT_EQ(UiScale::describe(1.0, false, std::nullopt), "[UiScale] 100%（自动，可用区域 未知）");
  // 1.15 × 100 is 114.99999… in binary: the line still says 115.
  EXPECT_EQ(UiScale::describe(1.15, true, std::nullopt), "[UiScale] 115%（手动，可用区域 未知）");
}

}  // namespace
}  // namespace client
