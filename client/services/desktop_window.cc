/*
 * Gives the main window its fixed size, once at start-up and again after a change of scale. Each
 * call is awaited before the next, so the steps run in the order written and a failure leaves the
 * later ones undone. Both coroutines hold the window and the scale by reference, so these must
 * outlive the returned task.
 */
#include "client/services/desktop_window.h"

#include "client/services/ui_scale.h"

namespace client {
async::Task<void> setupDesktopWindow(WindowControl& window, const UiScale& scale, std::string title) {
  co_await window.ensureInitialized();
  LogicalSize size = scale.windowSize();
  WindowOptions options;
  options.size = size;
  options.center = true;
  options.title = std::move(title);
  co_await window.readyToShow(std::move(options));
  co_await window.setSize(size);
  co_await window.center();
  co_await window.setMinimumSize(size);
  std::optional<LogicalSize> maximum = size;
  co_await window.setMaximumSize(maximum);
  co_await window.setMaximizable(false);
  co_await window.setResizable(false);
  co_await window.setPreventClose(true);
  co_await window.show();
  co_await window.focus();
}

async::Task<void> applyDesktopWindowSize(WindowControl& window, const UiScale& scale) {
  LogicalSize size = scale.windowSize();
  co_await window.setResizable(true);
  LogicalSize none;
  co_await window.setMinimumSize(none);
  std::optional<LogicalSize> unlimited;
  co_await window.setMaximumSize(unlimited);
  co_await window.setSize(size);
  // Closing the limits on the new size comes after the resize, with resizing still on.
  co_await window.setMinimumSize(size);
  std::optional<LogicalSize> maximum = size;
  co_await window.setMaximumSize(maximum);
  co_await window.setResizable(false);
  co_await window.center();
}

}  // namespace client
