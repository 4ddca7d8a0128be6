/*
 * Checks animation timing, status signals, curve shapes and painter scaling on a clock that the
 * cases advance by hand, so no case waits for real time to pass. The timing cases start an
 * animation, step the clock and read value, status and running state in between. The painter case
 * shows a real window instead, changes the interface scale and compares the widget's allocation
 * with the size its paint method receives.
 */
#include <vector>

#include <gtkmm/button.h>

#include "client/components/ui_scale_view.h"
#include "client/services/ui_scale.h"
#include "platform/ui/animation.h"
#include "platform/ui/painter.h"
#include "window_fixture.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace animation_test {

using namespace std::chrono_literals;

namespace {

using Status = ui::Animation::Status;

class AnimationTiming : public WindowFixture {
 protected:
  void step(std::chrono::milliseconds d) { clock->advance(d); }
};

TEST_F(AnimationTiming, ForwardAndReverseRunTheirOwnDurations) {
  ui::Animation a(260ms, 200ms);
  std::vector<Status> seen;
  ui::ScopedConnection c(a.signalStatus().connect([&](Status s) { seen.push_back(s); }));
  a.forward();
  // 130 of 260 ms is half-way, and the tolerance of 0.07 is about 18 ms of that run.
  step(130ms);
  EXPECT_NEAR(a.value(), 0.5, 0.07);
  // 270 ms in total overshoots the 260 ms run, yet the value has to stop at exactly 1.0.
  step(140ms);
  EXPECT_EQ(a.value(), 1.0);
  EXPECT_EQ(a.status(), Status::completed);
  EXPECT_FALSE(a.running());

  a.reverse();
  step(100ms);
  EXPECT_NEAR(a.value(), 0.5, 0.09);
  step(110ms);
  EXPECT_EQ(a.value(), 0.0);
  const std::vector<Status> expected = {Status::forward, Status::completed, Status::reverse,
                                        Status::dismissed};
  EXPECT_EQ(seen, expected);
  // Idle once done: no timer left behind.
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(AnimationTiming, ReversingHalfWayTakesHalfTheTime) {
  ui::Animation a(200ms);
  a.forward();
  step(100ms);
  a.reverse();
  // The reverse starts near 0.5, so about 100 of its 200 ms remain: not yet at zero after 90 ms,
  // done after 120.
  step(90ms);
  EXPECT_GT(a.value(), 0.0);
  step(30ms);
  EXPECT_EQ(a.value(), 0.0);
  EXPECT_EQ(a.status(), Status::dismissed);
}

TEST_F(AnimationTiming, RepeatBouncesUntilStopped) {
  ui::Animation a(100ms);
  int completed = 0, dismissed = 0;
  ui::ScopedConnection c(a.signalStatus().connect([&](Status s) {
    completed += s == Status::completed;
    dismissed += s == Status::dismissed;
  }));
  a.repeat(true);
  for (int i = 0; i < 40; ++i) step(10ms);  // 400 ms: up, down, up, down
  EXPECT_EQ(completed, 2);
  EXPECT_EQ(dismissed, 2);
  EXPECT_TRUE(a.running());
  a.stop();
  EXPECT_FALSE(a.running());
  double v = a.value();
  // Five more legs' worth of time; a timer still alive after stop would move the value.
  step(500ms);
  EXPECT_EQ(a.value(), v);
}

TEST_F(AnimationTiming, StandardCurvesRunFromZeroToOne) {
  for (const ui::Curve* c : {&ui::curves::linear, &ui::curves::ease, &ui::curves::easeIn,
                             &ui::curves::easeOut, &ui::curves::easeInOut,
                             &ui::curves::easeOutCubic, &ui::curves::fastOutSlowIn,
                             &ui::curves::decelerate}) {
    EXPECT_NEAR((*c)(0), 0, 1e-6);
    EXPECT_NEAR((*c)(1), 1, 1e-6);
    double last = 0;
    for (double t = 0.05; t < 1; t += 0.05) {
      double v = (*c)(t);
      // No curve may step backwards; 1e-9 only absorbs rounding.
      EXPECT_GE(v, last - 1e-9);
      last = v;
    }
  }
  // Ease-out is ahead of linear, ease-in behind it.
  EXPECT_GT(ui::curves::easeOut(0.3), 0.3);
  EXPECT_LT(ui::curves::easeIn(0.3), 0.3);
}

class Dot : public ui::Painter {
 public:
  Dot() : ui::Painter(10, 20) {}
  double paintedWidth = 0, paintedHeight = 0;

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) override {
    paintedWidth = w;
    paintedHeight = h;
    cr->rectangle(0, 0, w, h);
    cr->fill();
  }
};

TEST_F(AnimationTiming, PaintersWorkInLogicalPixelsAtTheInterfaceScale) {
  prefs::Store prefs(test_env::freshPrefsFile());
  client::UiScale scale(prefs);
  client::UiScaleView scaleView(scale);
  Dot dot;
  host->addFloating(dot, [](const Gdk::Rectangle&, Gtk::Widget& w) {
    int mw, nw, mh, nh;
    w.get_preferred_width(mw, nw);
    w.get_preferred_height(mh, nh);
    return Gdk::Rectangle(0, 0, nw, nh);
  });
  showWindow();
  // Changed after the window is shown, so the new factor has to reach a widget already laid out:
  // 10 x 20 becomes 15 x 30 allocated, while paint still gets 10 x 20.
  scale.factor.set(1.5);
  ui_testing::layout(*window);
  EXPECT_EQ(dot.get_allocated_width(), 15);
  EXPECT_EQ(dot.get_allocated_height(), 30);
  real_input::savePicture(*window, screenshotPath("painter"));
  EXPECT_NEAR(dot.paintedWidth, 10, 1e-9);
  EXPECT_NEAR(dot.paintedHeight, 20, 1e-9);
  scale.factor.set(1.0);
  EXPECT_EQ(ui::Theme::instance().scale(), 1.0);
  // The dot is a local of this case, so the host lets go of it before it is destroyed.
  host->removeFloating(dot);
}

}  // namespace

}  // namespace animation_test
