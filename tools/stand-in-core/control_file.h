#pragma once
// How tests steer the stand-in: a JSON control file named by STANDIN_CONTROL, read at every
// start and reload, and an event log of JSON lines named by STANDIN_EVENT_LOG.
//
// Control members (all optional):
//   "check_error": text      – check and run refuse every configuration with this message
//   "launch_error": text     – run fails after the check with this message (exit 1)
//   "refuse_outbound": tag or [tag, ...] – check and run refuse the first outbound of these
//                              tags, naming it by its place as the core does
//                              ("initialize outbound[N]: ...")
//   "crash_after_ms": n      – run exits with code 2 n ms after it has started
//   "ignore_signals": [...]  – of "SIGINT", "SIGTERM", "SIGHUP"
//   "delays": {tag: ms}      – delay test answers; a negative value answers a failed test
//   "traffic_frames": [{"up": n, "down": n}, ...] – sent before the measured frames
//   "traffic_interval_ms": n – time between traffic frames (1000, as the real core)
//   "flood_lines": n         – n lines written to standard error at start
//   "history": {tag: [ms, ...]} – delay history known at start
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

struct ControlFile {
  std::optional<std::string> checkError;
  std::optional<std::string> launchError;
  std::set<std::string> refusedOutbounds;
  std::optional<int> crashAfterMs;
  std::set<std::string> ignoredSignals;
  std::map<std::string, int> delays;
  std::vector<std::pair<long long, long long>> trafficFrames;
  int trafficIntervalMs = 1000;
  int floodLines = 0;
  std::map<std::string, std::vector<int>> history;

  // From the file STANDIN_CONTROL names; defaults when unset, missing or unreadable.
  static ControlFile load();
};

class EventLog {
 public:
  // Appends one line {"event": name, ...fields} to STANDIN_EVENT_LOG, when set.
  static void write(const std::string& event, nlohmann::ordered_json fields = nlohmann::ordered_json::object());
};

}  // namespace standin
