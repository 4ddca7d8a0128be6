#pragma once
// What the client reaches of the desktop through the launcher's channels. Main makes them and
// hands them to its context; a test gives its fakes, or leaves a part unset where it is not there
// (no window to resize, no list of installed applications, no browser: links fail to open).
#include <memory>

#include "client/services/singbox/singbox_service.h"
#include "client/services/url_opener.h"
#include "client/services/window_control.h"
#include "engine/messenger.h"

namespace client {

struct DesktopChannels {
  // The desktop's proxy settings (the system-proxy plug-in).
  std::shared_ptr<SystemProxyControl> proxy;
  // The main window, which main's own record owns and keeps for the life of the process.
  WindowControl* window = nullptr;
  // The native side, asked for the installed applications.
  engine::Messenger* native = nullptr;
  // The desktop's browser, for links.
  std::shared_ptr<UrlOpener> browser;
};

}  // namespace client
