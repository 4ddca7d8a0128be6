#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/services/desktop_window.h"
#include "client/services/ui_scale.h"
#include "platform/async/run.h"

namespace client {
namespace {

std::string sizeText(LogicalSize s) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(1) << s.width << "x" << s.height;
  return out.str();
}

// Records each step the window is asked for, in order.
class RecordingWindow : public WindowControl {
 public:
  std::vector<std::string> steps;
  std::optional<WindowOptions> options;

  async::Task<void> ensureInitialized() override { return note("init"); }
  async::Task<void> readyToShow(WindowOptions o) override {
    options = o;
    return note("ready " + sizeText(o.size));
  }
  async::Task<void> setSize(LogicalSize s) override { return note("size " + sizeText(s)); }
  async::Task<void> setMinimumSize(LogicalSize s) override { return note("min " + sizeText(s)); }
  async::Task<void> setMaximumSize(std::optional<LogicalSize> s) override {
    return note("max " + (s ? sizeText(*s) : std::string("none")));
  }
  async::Task<void> setResizable(bool b) override { return note(b ? "resizable" : "fixed"); }
  async::Task<void> setMaximizable(bool b) override {
    return note(b ? "maximizable" : "not maximizable");
  }
  async::Task<void> setPreventClose(bool b) override {
    return note(b ? "prevent close" : "allow close");
  }
  async::Task<void> center() override { return note("center"); }
  async::Task<void> show() override { return note("show"); }
  async::Task<void> focus() override { return note("focus"); }
  async::Task<void> hide() override { return note("hide"); }
  async::Task<void> destroy() override { return note("destroy"); }
  void setCloseHandler(std::function<void()>) override {}

 private:
  static async::Task<void> record(std::vector<std::string>* steps, std::string step) {
    steps->push_back(std::move(step));
    co_return;
  }
  async::Task<void> note(std::string step) { return record(&steps, std::move(step)); }
};

class DesktopWindow : public testing::Test {
 protected:
  void TearDown() override { UiScale::resetForTests(); }
};

TEST_F(DesktopWindow, SetUpShowsAFixedCentredWindowAtTheScaledSize) {
  UiScale::factor.set(1.3);
  RecordingWindow w;
  async::blockOn(setupDesktopWindow(w, "Orvane Connect"));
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
  UiScale::factor.set(1.3);
  RecordingWindow w;
  async::blockOn(applyDesktopWindowSize(w));
  const std::vector<std::string> expected = {
      "resizable",        "min 0.0x0.0",    "max none", "size 520.0x841.1",
      "min 520.0x841.1", "max 520.0x841.1", "fixed",    "center"};
  EXPECT_EQ(w.steps, expected);
}

}  // namespace
}  // namespace client
