// The mode picker on a real display: the selected segment, taps on each segment, the sliding
// thumb, the busy state and a third entry the table does not know.
#include <gtest/gtest.h>

#include "client/components/mode_picker.h"
#include "component_fixture.h"

namespace mode_picker_test {

using namespace std::chrono_literals;

namespace {

TEST_F(Components, ModePickerSelectsTapsAndSlides) {
  std::vector<std::string> taps;
  auto onChanged = [&](const std::string& mode) { taps.push_back(mode); };
  const auto& scheme = ui::Theme::instance().scheme();
  client::ModePicker picker([](const std::string& k) { return k == "settings.rule_mode" ? "Rule" : "Global"; });
  picker.set(std::string("GLOBAL"), false, {"rule", "global"}, false, onChanged, scheme);
  put(picker);
  EXPECT_EQ(picker.selectedIndex(), 1) << "capitals select the matching segment";
  EXPECT_DOUBLE_EQ(picker.thumbOffset(), 3 + 76);
  const double f = ui::Theme::instance().scale();
  EXPECT_EQ(picker.get_allocated_width(), int(std::ceil(158 * f)));
  real_input::savePicture(*window, screenshotPath("mode_picker"));

  // A tap on the highlighted segment still reports it; one on the other reports that.
  release(picker, (3 + 76 + 30) * f, 10 * f);
  release(picker, (3 + 30) * f, 10 * f);
  EXPECT_EQ(taps, (std::vector<std::string>{"global", "rule"}));

  // The caller switches; the thumb slides over 220 ms.
  picker.set(std::string("rule"), false, {"rule", "global"}, false, onChanged, scheme);
  advance(100ms);
  EXPECT_GT(picker.thumbOffset(), 3.0);
  EXPECT_LT(picker.thumbOffset(), 79.0);
  advance(150ms);
  EXPECT_DOUBLE_EQ(picker.thumbOffset(), 3.0);

  // Busy: dimmed, taps do nothing.
  picker.set(std::string("rule"), false, {"rule", "global"}, true, onChanged, scheme);
  EXPECT_DOUBLE_EQ(picker.get_opacity(), 0.6);
  release(picker, (3 + 76 + 30) * f, 10 * f);
  EXPECT_EQ(taps.size(), 2u);

  // No current mode selects the first; a third entry widens the track to 234.
  picker.set(std::nullopt, true, {"rule", "global", "direct"}, false, onChanged, scheme);
  ui_testing::layout(*window);
  EXPECT_EQ(picker.selectedIndex(), 0);
  EXPECT_EQ(picker.get_allocated_width(), int(std::ceil(234 * f)));
  EXPECT_DOUBLE_EQ(picker.get_opacity(), 1.0);
  release(picker, (3 + 152 + 30) * f, 10 * f);
  EXPECT_EQ(taps.back(), "direct");
}

}  // namespace

}  // namespace mode_picker_test
