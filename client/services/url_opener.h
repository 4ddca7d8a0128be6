#pragma once
// Hands links to the desktop's default browser. Start-up puts in the launcher's channel; tests
// put in their own.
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

// The process's opener; none until start-up sets one (opening then fails).
UrlOpener* urlOpener();
void setUrlOpener(std::shared_ptr<UrlOpener> opener);

// Whether a link from outside may go to the browser: an absolute http or https URL with a host.
bool isWebLink(const std::string& url);

// Opens through the process's opener; fails when there is none.
async::Task<void> openUrl(std::string url);

}  // namespace client
