#pragma once
// Asks where the build says for the current update information: the panel's version endpoint,
// or a custom URL when the build sets one. On this desktop the information is not compared with
// the running version: obtaining it counts as being up to date.
#include <functional>
#include <string>

#include "client/services/app_toast.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

// Whether the screen that started a check is still shown; a closed screen gets no toast.
using ScreenContext = std::function<bool()>;

// The program keeps one for its run, so that the automatic check runs once per process.
class UpdateChecker {
 public:
  UpdateChecker() = default;
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  // The automatic check through `panel`: once for this checker, silent. Never fails.
  async::Task<void> check(PanelClient& panel, ScreenContext context, std::string subscriptionToken);
  // The settings page's check through `panel`: the outcome as a toast on `toasts`. Never fails.
  async::Task<void> manualCheck(PanelClient& panel, ScreenContext context, Toasts toasts);

 private:
  // Set by the first automatic check, whatever its outcome.
  bool _autoChecked = false;
};

}  // namespace client
