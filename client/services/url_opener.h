#pragma once
// Hands links to the desktop's default browser. Main's context holds the launcher's channel
// (DesktopChannels::browser); tests give their own.
#include <memory>
#include <string>

#include "platform/async/task.h"

namespace client {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Fails when the desktop refuses the link.
  virtual async::Task<void> open(std::string url) = 0;
};

// Whether a link from outside may go to the browser: an absolute http or https URL with a host.
bool isWebLink(const std::string& url);

// Opens through `browser`; fails when there is none.
async::Task<void> openUrl(UrlOpener* browser, std::string url);

}  // namespace client
