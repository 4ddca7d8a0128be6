// The pure rules behind the node-list decorations: the signal level of a delay and its scan,
// and what stands in front of a node tag.
#include <gtest/gtest.h>

#include "client/controllers/components/node_flag_rule.h"
#include "client/controllers/components/signal_level.h"

namespace {

using client::NodeFlagRule;
using client::SignalLevel;
using client::SignalTone;

// Each threshold is tried on both sides and belongs to the slower level: 199 is still level 5, 200
// is already level 4. A missing delay is level 0 and grey, which keeps it apart from a measured
// delay of 0, the best level.
TEST(SignalLevelTest, DelayBoundariesGiveLevelAndTone) {
  struct Case {
    std::optional<std::int64_t> delay;
    int level;
    SignalTone tone;
  };
  const Case cases[] = {
      {std::nullopt, 0, SignalTone::grey}, {0, 5, SignalTone::green},    {199, 5, SignalTone::green},
      {200, 4, SignalTone::green},         {499, 4, SignalTone::green},  {500, 3, SignalTone::orange},
      {999, 3, SignalTone::orange},        {1000, 2, SignalTone::orange}, {1499, 2, SignalTone::orange},
      {1500, 1, SignalTone::red},          {60000, 1, SignalTone::red},
  };
  for (const auto& c : cases) {
    const int level = SignalLevel::forDelay(c.delay);
    EXPECT_EQ(level, c.level) << (c.delay ? std::to_string(*c.delay) : "none");
    // The tone is asked for the computed level, not for the delay, so levels share tones: 5 and 4
    // are green, 3 and 2 orange, 1 red.
    EXPECT_EQ(SignalLevel::tone(level), c.tone) << level;
  }
}

// A cycle from 0.0 to 1.0 is cut into five equal phases, so 0.19 is still phase 0 and 0.2 begins
// phase 1.
TEST(SignalLevelTest, ScanLightsAPairThatStepsRightAndWraps) {
  EXPECT_EQ(SignalLevel::scanPhase(0.0), 0);
  EXPECT_EQ(SignalLevel::scanPhase(0.19), 0);
  EXPECT_EQ(SignalLevel::scanPhase(0.2), 1);
  EXPECT_EQ(SignalLevel::scanPhase(0.99), 4);
  EXPECT_EQ(SignalLevel::scanPhase(1.0), 0) << "the end of a cycle is the start of the next";
  // Draws the bars from left to right as text, '#' for a lit one, so that a phase can be compared
  // at a glance.
  auto lit = [](int phase) {
    std::string bars;
    for (int i = 0; i < SignalLevel::bars; ++i) bars += SignalLevel::scanLit(i, phase) ? '#' : '.';
    return bars;
  };
  EXPECT_EQ(lit(0), "##...");
  EXPECT_EQ(lit(3), "...##");
  EXPECT_EQ(lit(4), "#...#") << "the fifth bar pairs with the first";
}

// A region's name alone does not earn a flag: "香港优选" has one, while "香港 01" gets the globe. Only
// the flag kind carries an asset path; bolt and globe leave it empty.
TEST(NodeFlagRuleTest, BoltForTheAutomaticGroupFlagForRegionsGlobeForTheRest) {
  struct Case {
    std::string tag;
    NodeFlagRule::Kind kind;
    std::string asset;
  };
  const Case cases[] = {
      {"自动选择（推荐）", NodeFlagRule::Kind::bolt, ""},
      {"香港优选", NodeFlagRule::Kind::flag, "flags/hk.svg"},
      {"台湾优选", NodeFlagRule::Kind::flag, "flags/tw.svg"},
      {"日本优选", NodeFlagRule::Kind::flag, "flags/jp.svg"},
      {"美国优选", NodeFlagRule::Kind::flag, "flags/us.svg"},
      {"新加坡优选", NodeFlagRule::Kind::flag, "flags/sg.svg"},
      {"香港 01", NodeFlagRule::Kind::globe, ""},
      {"节点选择", NodeFlagRule::Kind::globe, ""},
      {"", NodeFlagRule::Kind::globe, ""},
  };
  for (const auto& c : cases) {
    auto rule = NodeFlagRule::forTag(c.tag);
    EXPECT_EQ(rule.kind, c.kind) << c.tag;
    EXPECT_EQ(rule.asset, c.asset) << c.tag;
  }
}

}  // namespace
