#pragma once
// The hook that resets the desktop's support integration when the user signs out. There is
// nothing to reset on this desktop, but the settings page's log-out and session expiry call it
// so that a desktop which has one only needs this file changed.
#include "platform/async/task.h"

namespace client {

class SupportHelper {
 public:
  // Completes at once on this desktop.
  static async::Task<void> reset();
};

}  // namespace client
