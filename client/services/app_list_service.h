#pragma once
// The lists the process picker offers: names of running processes, read from the process table
// through `ps`, and installed applications, asked of the native channel "orvane/singbox". No
// part of this desktop answers that channel, so that list comes back empty here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/messenger.h"
#include "platform/async/task.h"

namespace client {

struct PickableEntry {
  std::string label;
  // The value picked into the rule: a process name or an application's package name.
  std::string packageName;
  // Encoded image bytes.
  std::optional<std::string> icon;

  bool operator==(const PickableEntry&) const = default;
};

class AppListService {
 public:
  static constexpr const char* channelName = "orvane/singbox";

  // Neither fails: a missing `ps` or an unanswered channel gives an empty list.
  static async::Task<std::vector<PickableEntry>> fetchRunningProcesses();
  static async::Task<std::vector<PickableEntry>> fetchInstalledApps();

  // The messenger that reaches the native side; none (the default) answers every call "no handler".
  static void setMessenger(engine::Messenger* messenger);

  // The process names in `ps -eo comm=` output: one per name, sorted without regard to case.
  static std::vector<std::string> parseProcessNames(std::string_view output);
  // The entries of a "getInstalledApps" answer; anything but a list gives none.
  static std::vector<PickableEntry> parseInstalledApps(const nlohmann::json& answer);
};

}  // namespace client
