#pragma once
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "platform/async/virtual_clock.h"
#include "platform/ui/navigator.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/theme.h"
#include "support/gui/ui_testing.h"

// Where the GUI tests leave their pictures: screenshots/ in the build directory.
inline std::string screenshotPath(const std::string& name) {
  std::string path = CLIENT_BUNDLE_DIR;
  path += "/../screenshots/";
  path += name;
  path += ".png";
  return path;
}

// A real window of the design size with a navigator and its overlay host, on virtual time:
// animations and timers move only when the test advances the clock.
class WindowFixture : public testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    ui::Theme::instance().apply();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(400, 647);
    navigator = std::make_unique<ui::Navigator>();
    host = std::make_unique<ui::OverlayHost>(*window, *navigator);
  }

  void TearDown() override {
    host.reset();
    navigator.reset();
    window.reset();
    ui_testing::pumpPending();
    async::setClock(nullptr);
  }

  void showWindow() {
    window->show();
    ASSERT_TRUE(async::pumpUntil([&] { return window->get_mapped(); }));
    ui_testing::layout(*window);
  }

  // Moves virtual time on in frame-sized steps, handling the loop's work in between.
  void advance(std::chrono::milliseconds total) {
    using namespace std::chrono_literals;
    for (auto done = 0ms; done < total; done += 16ms) {
      clock->advance(std::min(16ms, total - done));
      ui_testing::layout(*window);
    }
  }

  std::shared_ptr<async::VirtualClock> clock;
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<ui::Navigator> navigator;
  std::unique_ptr<ui::OverlayHost> host;
};
