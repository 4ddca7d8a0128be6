/*
 * Turns the control file into a ControlFile and appends events to the log. Both paths come from
 * the environment, looked up anew at each call, and an unset or empty variable leaves the defaults
 * or writes nothing. Members are read one by one, and one whose JSON type does not fit the test
 * for it keeps its default.
 */
#include "tools/stand-in-core/control_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace standin {

namespace {

using Json = nlohmann::ordered_json;

std::optional<std::string> textMember(const Json& control, const char* key) {
  auto it = control.find(key);
  if (it == control.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

ControlFile ControlFile::load() {
  ControlFile result;
  const char* path = std::getenv("STANDIN_CONTROL");
  if (!path || !*path) return result;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, text that does not parse gives a discarded value, which is no object. A
  // file that cannot be opened yields empty text and ends the same way.
  Json control = Json::parse(text.str(), nullptr, false);
  if (!control.is_object()) return result;
  result.checkError = textMember(control, "check_error");
  result.launchError = textMember(control, "launch_error");
  if (auto it = control.find("refuse_outbound"); it != control.end()) {
    // A single tag is wrapped in an array so that one loop serves both forms; the set merges
    // duplicates.
    for (const auto& tag : it->is_array() ? *it : Json::array({*it})) {
      if (tag.is_string()) result.refusedOutbounds.insert(tag.get<std::string>());
    }
  }
  if (auto it = control.find("crash_after_ms"); it != control.end() && it->is_number_integer())
    result.crashAfterMs = it->get<int>();
  if (auto it = control.find("ignore_signals"); it != control.end() && it->is_array()) {
    for (const auto& name : *it) {
      if (name.is_string()) result.ignoredSignals.insert(name.get<std::string>());
    }
  }
  if (auto it = control.find("delays"); it != control.end() && it->is_object()) {
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
      if (entry->is_number_integer()) result.delays[entry.key()] = entry->get<int>();
    }
  }
  if (auto it = control.find("traffic_frames"); it != control.end() && it->is_array()) {
    for (const auto& frame : *it) {
      if (frame.is_object()) result.trafficFrames.emplace_back(frame.value("up", 0LL), frame.value("down", 0LL));
    }
  }
  // Zero and negative intervals become 1 ms.
  if (auto it = control.find("traffic_interval_ms"); it != control.end() && it->is_number_integer())
    result.trafficIntervalMs = std::max(1, it->get<int>());
  if (auto it = control.find("flood_lines"); it != control.end() && it->is_number_integer())
    result.floodLines = it->get<int>();
  if (auto it = control.find("history"); it != control.end() && it->is_object()) {
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
      if (!entry->is_array()) continue;
      for (const auto& delay : *entry) {
        // The tag's entry is created by its first integer, so an empty array leaves no history for
        // it.
        if (delay.is_number_integer()) result.history[entry.key()].push_back(delay.get<int>());
      }
    }
  }
  return result;
}

void EventLog::write(const std::string& event, Json fields) {
  const char* path = std::getenv("STANDIN_EVENT_LOG");
  if (!path || !*path) return;
  Json line = Json::object();
  line["event"] = event;
  line["pid"] = static_cast<long long>(getpid());
  // Fields are laid over the two members above, so one named "event" or "pid" would replace it.
  for (auto it = fields.begin(); it != fields.end(); ++it) line[it.key()] = *it;
  // Opened and closed in each call, so the line has left the stream's buffer before the caller
  // goes on; onCrash relies on this, as _Exit flushes no streams.
  std::ofstream out(path, std::ios::app);
  // Bytes that are not valid UTF-8 are replaced; the default handler would throw.
  out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace standin
