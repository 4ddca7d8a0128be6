#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/async/task.h"
#include "client/services/screen_info.h"

namespace client {

struct WindowOptions {
  LogicalSize size;
  bool center = true;
  std::string title;
  // The normal title bar with the window buttons visible.
  bool normalTitleBar = true;
  bool windowButtonsVisible = true;
};

// The main window as the window-management channel offers it. All steps are asynchronous and
// fail by throwing; the real one goes through the launcher's plug-in, tests give a fake.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual async::Task<void> ensureInitialized() = 0;
  // Applies the options (leaving full screen, maximised or minimised state) and completes when
  // the window may be shown.
  virtual async::Task<void> readyToShow(WindowOptions options) = 0;
  virtual async::Task<void> setSize(LogicalSize size) = 0;
  virtual async::Task<void> setMinimumSize(LogicalSize size) = 0;
  // No value: no upper limit.
  virtual async::Task<void> setMaximumSize(std::optional<LogicalSize> size) = 0;
  virtual async::Task<void> setResizable(bool resizable) = 0;
  virtual async::Task<void> setMaximizable(bool maximizable) = 0;
  // With close prevention on, the close button only reports a close event.
  virtual async::Task<void> setPreventClose(bool prevent) = 0;
  // Centres on the visible area of the display that holds the pointer (else the primary one).
  virtual async::Task<void> center() = 0;
  virtual async::Task<void> show() = 0;
  virtual async::Task<void> focus() = 0;
  virtual async::Task<void> hide() = 0;
  virtual async::Task<void> destroy() = 0;
  // Called for every close event while close prevention is on.
  virtual void setCloseHandler(std::function<void()> handler) = 0;
};

}  // namespace client
