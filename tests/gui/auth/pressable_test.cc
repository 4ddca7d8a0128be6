/*
 * Presses and releases a client::Pressable in a bare GTK window and reads back its press value,
 * its cursor and the number of taps. Each test builds the widget on its stack and hands it to
 * put(), which needs the window and virtual clock made in SetUp. Animations move when step()
 * advances that clock.
 */
#include <gtest/gtest.h>

#include <gtkmm/label.h>

#include "support/gui/real_input.h"
#include "client/components/pressable.h"
#include "gui/ui/window_fixture.h"

namespace pressable_test {

using namespace std::chrono_literals;

namespace {

class PressableTest : public WindowFixture {
 protected:
  void put(client::Pressable& p) {
    label.set_text("press me");
    p.add(label);
    window->add(p);
    window->show_all();
    ASSERT_TRUE(async::pumpUntil([&] { return p.get_mapped(); }));
    ui_testing::layout(*window);
  }
  void SetUp() override {
    // A bare window: no navigator in the way.
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(200, 100);
  }
  void TearDown() override {
    // The window goes first and its pending events run while the virtual clock is still set; only
    // then is the clock taken away.
    window.reset();
    ui_testing::pumpPending();
    async::setClock(nullptr);
  }
  void press(Gtk::Widget& w, GdkEventType type) {
    if (type == GDK_BUTTON_PRESS) {
      real_input::press(w, {}, real_input::Reach::asItIs);
    } else {
      real_input::release(w);
    }
  }
  void step(std::chrono::milliseconds total) {
    // Small steps let an animation pass through its middle values. A total that is no multiple of
    // 10 rounds up: 125ms makes 13 steps, 130ms.
    for (auto done = 0ms; done < total; done += 10ms) clock->advance(10ms);
  }

  Gtk::Label label;
};

TEST_F(PressableTest, ShrinksWhileHeldAndTapsOnRelease) {
  int taps = 0;
  client::Pressable p([&] { ++taps; });
  put(p);
  EXPECT_TRUE(p.get_window()->get_cursor());
  press(p, GDK_BUTTON_PRESS);
  step(100ms);
  EXPECT_DOUBLE_EQ(p.pressValue(), 1.0);
  press(p, GDK_BUTTON_RELEASE);
  EXPECT_EQ(taps, 1);
  step(130ms);
  EXPECT_DOUBLE_EQ(p.pressValue(), 0.0);
}

TEST_F(PressableTest, WithoutAnActionItNeitherShrinksNorShowsTheHand) {
  client::Pressable p({}, true);
  put(p);
  EXPECT_FALSE(p.active());
  EXPECT_FALSE(p.get_window()->get_cursor());
  press(p, GDK_BUTTON_PRESS);
  step(100ms);
  EXPECT_DOUBLE_EQ(p.pressValue(), 0.0);
}

TEST_F(PressableTest, TurningInactiveWhileHeldSpringsBack) {
  int taps = 0;
  client::Pressable p([&] { ++taps; });
  put(p);
  press(p, GDK_BUTTON_PRESS);
  step(100ms);
  // Disabled in mid-press: the hand cursor goes at once, the shrink runs back, and the later
  // release must not count as a tap.
  p.setEnabled(false);
  EXPECT_FALSE(p.get_window()->get_cursor());
  step(130ms);
  EXPECT_DOUBLE_EQ(p.pressValue(), 0.0);
  press(p, GDK_BUTTON_RELEASE);
  EXPECT_EQ(taps, 0);
}

}  // namespace

}  // namespace pressable_test
