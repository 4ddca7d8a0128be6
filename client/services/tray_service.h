#pragma once
// The application's own tray hook. The launcher registers the tray plug-in itself, so the
// client has nothing to set up; start-up still awaits this like any platform hook.
#include "platform/async/task.h"

namespace client {

class TrayService {
 public:
  // Completes at once on this desktop.
  static async::Task<void> init();
};

}  // namespace client
