/*
 * Replaces the real window with one that writes down what it is asked to do. Each asynchronous
 * call goes through note() to record(), which appends one text to steps, so a test can compare the
 * order of calls as a list of strings. The options and the close handler are stored beside the
 * list because tests inspect or call them directly.
 */
#pragma once
#include <functional>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/services/window_control.h"

namespace client {

// One decimal and the classic locale keep the text the same on each machine: 520 by 841.1 gives
// "520.0x841.1", never a decimal comma.
inline std::string sizeText(LogicalSize s) {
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
  // Storing the handler adds no step; a test calls it to act as the close button.
  void setCloseHandler(std::function<void()> handler) override { closeHandler = std::move(handler); }
  std::function<void()> closeHandler;

 private:
  // The text is taken by value, so it lives in the coroutine's frame and not in the caller's. The
  // list is reached by pointer and must outlive the task.
  static async::Task<void> record(std::vector<std::string>* steps, std::string step) {
    steps->push_back(std::move(step));
    co_return;
  }
  async::Task<void> note(std::string step) { return record(&steps, std::move(step)); }
};

}  // namespace client
