#pragma once
// Asks where the build says for the current update information: the panel's version endpoint,
// or a custom URL when the build sets one. On this desktop the information is not compared with
// the running version: obtaining it counts as being up to date.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/async/task.h"

namespace client {

// Whether the screen that started a check is still shown; a closed screen gets no toast.
using ScreenContext = std::function<bool()>;

class UpdateChecker {
 public:
  // Set by the first automatic check of the process, whatever its outcome.
  inline static bool autoChecked = false;

  // The automatic check: once per process, silent. Never fails.
  static async::Task<void> check(ScreenContext context, std::string subscriptionToken);
  // The settings page's check: the outcome as a toast. Never fails.
  static async::Task<void> manualCheck(ScreenContext context);

  // The update information, or none.
  static async::Task<std::optional<nlohmann::json>> _fetchVersionData(std::string subscriptionToken);
  static async::Task<std::optional<nlohmann::json>> _fetchFromV2board(std::string subscriptionToken);
  static async::Task<std::optional<nlohmann::json>> _fetchFromCustomUrl(std::string url, std::string password);
};

}  // namespace client
