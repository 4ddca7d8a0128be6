#pragma once
// One component alone in a window of the design size, on virtual time.
#include <gtkmm/box.h>

#include "support/gui/real_input.h"
#include "gui/ui/window_fixture.h"

class Components : public WindowFixture {
 protected:
  void put(Gtk::Widget& w) {
    box.pack_start(w, Gtk::PACK_SHRINK);
    window->add(box);
    window->show_all();
    ASSERT_TRUE(async::pumpUntil([&] { return w.get_mapped(); }));
    ui_testing::layout(*window);
  }
  // A bare window: no navigator in the way.
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    ui::Theme::instance().apply();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(400, 200);
  }
  void TearDown() override {
    if (box.get_parent()) window->remove();
    window.reset();
    ui_testing::pumpPending();
    async::setClock(nullptr);
  }
  // A click at (x, y) of the widget.
  void release(Gtk::Widget& w, double x, double y) { real_input::click(w, {x, y}, real_input::Reach::asItIs); }

  Gtk::Box box{Gtk::ORIENTATION_VERTICAL};
};
