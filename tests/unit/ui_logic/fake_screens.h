#pragma once
#include <chrono>
#include <stdexcept>

#include "client/services/screen_info.h"
#include "platform/async/time.h"

namespace client {

// The screen-information channel as a test sets it: it answers with `display`, fails, or never
// answers.
class FakeScreens : public ScreenInfo {
 public:
  enum class Mode { answer, fail, hang } mode = Mode::answer;
  DisplayInfo display;

  FakeScreens() = default;
  explicit FakeScreens(LogicalSize size) { display.size = size; }

  async::Task<DisplayInfo> primaryDisplay() override {
    if (mode == Mode::fail) throw std::runtime_error("no screen channel");
    if (mode == Mode::hang) co_await async::sleep(std::chrono::hours(1));
    co_return display;
  }
};

}  // namespace client
