// The shared components on a real display: the progress ring read back pixel by pixel, the
// signal bars' scan, and the node flags with their pictures from the bundle.
#include <cairomm/surface.h>
#include <gtest/gtest.h>
#include <gtkmm/box.h>

#include "client/components/circular_progress_painter.h"
#include "client/components/node_flag.h"
#include "client/components/rate_chip.h"
#include "client/components/signal_bars.h"
#include "component_fixture.h"

namespace components_test {

using namespace std::chrono_literals;

namespace {

const ui::Color kRed = ui::Color::fromArgb(0xFFFF0000);
const ui::Color kBlue = ui::Color::fromArgb(0xFF0000FF);

// What colour the ring has at a point of a 100 × 100 picture: 'r' progress, 'b' track, '.' none.
char ringAt(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x, int y) {
  surface->flush();
  const unsigned char* row = surface->get_data() + y * surface->get_stride();
  const unsigned char* px = row + x * 4;  // B, G, R, A in memory on little-endian machines
  if (px[3] < 128) return '.';
  if (px[2] > 200 && px[0] < 60) return 'r';
  if (px[0] > 200 && px[2] < 60) return 'b';
  return '?';
}

TEST(CircularProgressPainterTest, ProgressFromTwelveOClockClockwiseOverTheTrack) {
  struct Case {
    double progress;
    // Top, right, bottom, left of the ring, and its centre.
    std::string ring;
  };
  const Case cases[] = {
      {-1, "bbbb."},
      {0, "bbbb."},
      {0.5, "rrrb."},  // the bottom point is where the half ends: the round cap covers it
      {0.3, "rrbb."},
      {1.5, "rrrr."},
  };
  for (const auto& c : cases) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 100, 100);
    auto cr = Cairo::Context::create(surface);
    client::CircularProgressPainter(c.progress, kRed, kBlue, 10).paint(cr, 100, 100);
    // The ring's radius is (100 - 10) / 2 = 45 about (50, 50).
    std::string seen{ringAt(surface, 50, 5), ringAt(surface, 95, 50), ringAt(surface, 50, 95),
                     ringAt(surface, 5, 50), ringAt(surface, 50, 50)};
    EXPECT_EQ(seen, c.ring) << "progress " << c.progress;
  }
  // Just past twelve o'clock on the left stays track at 0.5; just left of the top is progress at 1.5.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 100, 100);
  auto cr = Cairo::Context::create(surface);
  client::CircularProgressPainter(0.5, kRed, kBlue, 10).paint(cr, 100, 100);
  EXPECT_EQ(ringAt(surface, 30, 10), 'b');
  EXPECT_EQ(ringAt(surface, 70, 10), 'r');
}

TEST(CircularProgressPainterTest, RepaintsWhenProgressOrAColourChanges) {
  client::CircularProgressPainter base(0.5, kRed, kBlue, 10);
  EXPECT_FALSE(client::CircularProgressPainter(0.5, kRed, kBlue, 12).shouldRepaint(base)) << "stroke width alone";
  EXPECT_TRUE(client::CircularProgressPainter(0.6, kRed, kBlue, 10).shouldRepaint(base));
  EXPECT_TRUE(client::CircularProgressPainter(0.5, kBlue, kBlue, 10).shouldRepaint(base));
  EXPECT_TRUE(client::CircularProgressPainter(0.5, kRed, kRed, 10).shouldRepaint(base));
}

TEST_F(Components, SignalBarsScanOnceWhileTestingAndRestAfterwards) {
  client::SignalBars bars(350, false);
  put(bars);
  EXPECT_EQ(bars.level(), 4);
  EXPECT_FALSE(bars.scanning());
  bars.set(350, true);
  EXPECT_TRUE(bars.scanning());
  advance(300ms);
  const double v = bars.scanValue();
  EXPECT_GT(v, 0.3);
  bars.set(350, true);
  EXPECT_TRUE(bars.scanning());
  EXPECT_DOUBLE_EQ(bars.scanValue(), v) << "a second testing input keeps the running scan";
  advance(600ms);
  EXPECT_TRUE(bars.scanning()) << "the scan repeats";
  bars.set(1600, false);
  EXPECT_FALSE(bars.scanning());
  EXPECT_DOUBLE_EQ(bars.scanValue(), 0.0);
  EXPECT_EQ(bars.level(), 1);
  // Off screen the scan stops; back on screen while testing it runs again.
  bars.set(1600, true);
  bars.hide();
  ui_testing::pumpPending();
  EXPECT_FALSE(bars.scanning());
  bars.show();
  async::pumpUntil([&] { return bars.get_mapped(); });
  EXPECT_TRUE(bars.scanning());
}

TEST_F(Components, NodeFlagsAndRateChip) {
  client::NodeFlag hk("香港优选", 20);
  client::NodeFlag bolt("自动选择（推荐）", 20);
  client::NodeFlag globe("🇯🇵 日本 01", 20);
  client::RateChip chip("1.5x", 10);
  box.pack_start(bolt, Gtk::PACK_SHRINK);
  box.pack_start(globe, Gtk::PACK_SHRINK);
  box.pack_start(chip, Gtk::PACK_SHRINK);
  put(hk);
  const double f = ui::Theme::instance().scale();
  EXPECT_EQ(hk.rule().code, "hk");
  EXPECT_TRUE(hk.pictureLoaded()) << "the bundle holds flags/hk.svg";
  EXPECT_EQ(hk.get_allocated_height(), int(std::ceil(20 * f)));
  EXPECT_EQ(bolt.get_allocated_height(), int(std::ceil(22 * f))) << "the bolt is 2 larger";
  EXPECT_EQ(globe.rule().kind, client::NodeFlagRule::Kind::globe);
  for (const char* tag : {"台湾优选", "日本优选", "美国优选", "新加坡优选"}) {
    client::NodeFlag flag(tag, 20);
    EXPECT_TRUE(flag.pictureLoaded()) << tag;
  }
  // The chip grows with its font size.
  const int small = chip.get_allocated_height();
  chip.set("1.5x", 20);
  ui_testing::layout(*window);
  EXPECT_GT(chip.get_allocated_height(), small * 3 / 2);
}

}  // namespace

}  // namespace components_test
