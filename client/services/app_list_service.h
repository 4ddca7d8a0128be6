#pragma once
// The lists the process picker offers: names of running processes, read from the process table,
// and installed applications, asked of the native channel "orvane/singbox". No part of this
// desktop answers that channel, so that list comes back empty here.
//
// A process is named by its executable's file name, which is what the core matches a
// process_name rule against; the kernel's `comm` is cut to 15 characters ("chrome_crashpad" for
// chrome_crashpad_handler), so a name picked from it would never match. `comm` serves only where
// the executable cannot be read (kernel threads, other users' processes), and `ps -eo comm=`
// only where the process table itself cannot be listed.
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

  // Neither fails: an unreadable process table without `ps`, or an unanswered channel, gives an
  // empty list. `procDir` is where the process table is mounted.
  static async::Task<std::vector<PickableEntry>> fetchRunningProcesses(std::string procDir = "/proc");
  // `native` reaches the native side; none answers every call "no handler".
  static async::Task<std::vector<PickableEntry>> fetchInstalledApps(engine::Messenger* native);

  // The process names in `ps -eo comm=` output: one per name, sorted without regard to case.
  static std::vector<std::string> parseProcessNames(std::string_view output);
  // The process names of the table under `procDir`, in the same order; none when it cannot be
  // listed.
  static std::optional<std::vector<std::string>> readProcessTable(const std::string& procDir);
  // The entries of a "getInstalledApps" answer; anything but a list gives none.
  static std::vector<PickableEntry> parseInstalledApps(const nlohmann::json& answer);
};

}  // namespace client
