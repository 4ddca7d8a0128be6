#pragma once
#include <string>

#include "client/services/window_control.h"
#include "platform/async/task.h"

namespace client {

class UiScale;

// Prepares and shows the main window at the design size times the interface scale: centred,
// fixed in size, not maximisable, and with close prevention on (a close only reports an
// event, which start-up turns into a clean exit). Window failures are passed on.
async::Task<void> setupDesktopWindow(WindowControl& window, const UiScale& scale, std::string title);

// Resizes the window to the current scale factor and centres it again; the limits are
// released first so that the window manager accepts the new size.
async::Task<void> applyDesktopWindowSize(WindowControl& window, const UiScale& scale);

}  // namespace client
