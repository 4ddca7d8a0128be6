/*
 * Builds an in-memory model of the proxies from a JSON configuration, then answers lookups,
 * changes and JSON dumps from it. fromConfig fills a vector of outbounds plus a tag-to-position
 * index, which the later lookups go through, so the vector must not be reordered without
 * rebuilding the index. On a reload, keepChoices is meant for the freshly built state and takes
 * the old one as its argument. Nothing here locks, so callers sharing a state between threads must
 * synchronize themselves.
 */
#include "tools/stand-in-core/outbound_state.h"

#include <algorithm>

#include <glib.h>

#include "platform/glib/handles.h"

namespace standin {

namespace {

using Json = nlohmann::ordered_json;

// A type without an entry passes through unchanged, while "block" becomes "Reject".
std::string clashType(const std::string& type) {
  static const std::map<std::string, std::string> names{
      {"selector", "Selector"}, {"urltest", "URLTest"},       {"direct", "Direct"},       {"block", "Reject"},
      {"vless", "VLESS"},       {"vmess", "VMess"},           {"trojan", "Trojan"},       {"shadowsocks", "Shadowsocks"},
      {"hysteria2", "Hysteria2"}, {"anytls", "AnyTLS"},       {"socks", "Socks"},         {"http", "HTTP"}};
  auto it = names.find(type);
  return it != names.end() ? it->second : type;
}

// Folds ASCII letters only, independent of the locale; other bytes stay as they are.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(g_ascii_tolower(c));
  return text;
}

std::string nowText() {
  std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> now(g_date_time_new_now_utc(), g_date_time_unref);
  glib::Chars text(g_date_time_format_iso8601(now.get()));
  return text ? text.get() : "";
}

// Accepts a single string as well as an array, so "outbounds": "a" gives the one member "a"; a
// missing key gives an empty list.
std::vector<std::string> members(const Json& outbound) {
  std::vector<std::string> result;
  auto it = outbound.find("outbounds");
  if (it == outbound.end()) return result;
  if (it->is_string()) return {it->get<std::string>()};
  for (const auto& member : *it) result.push_back(member.get<std::string>());
  return result;
}

}  // namespace

OutboundState OutboundState::fromConfig(const Json& document, const ControlFile& control) {
  OutboundState state;
  if (auto it = document.find("outbounds"); it != document.end()) {
    for (const auto& outbound : *it) {
      OutboundInfo info;
      info.tag = outbound.value("tag", "");
      info.type = outbound.value("type", "");
      info.members = members(outbound);
      // A group starts on its first member until a selection or keepChoices changes it.
      if (!info.members.empty()) info.now = info.members.front();
      info.server = outbound.value("server", "");
      info.port = outbound.value("server_port", 0);
      if (auto history = control.history.find(info.tag); history != control.history.end()) {
        // The control file supplies delays without times, so each is stamped with the time of
        // loading.
        for (int delay : history->second) info.history.emplace_back(nowText(), delay);
      }
      // The size before the push is the position this entry is about to take, and the tag must be
      // read before info is moved from. If a tag repeats, the index points to the later entry.
      state._index[info.tag] = state._outbounds.size();
      state._outbounds.push_back(std::move(info));
    }
  }
  // The default mode and every mode a route rule names, as the core lists them.
  if (auto route = document.find("route"); route != document.end()) {
    for (const auto& rule : route->value("rules", Json::array())) {
      if (!rule.contains("clash_mode")) continue;
      std::string mode = rule["clash_mode"].get<std::string>();
      bool known = std::any_of(state._modeList.begin(), state._modeList.end(),
                               [&](const std::string& m) { return lower(m) == lower(mode); });
      // The list already holds "Rule", so rules naming "rule", "Global" and "global" leave it as
      // Rule, Global: the first spelling wins.
      if (!known) state._modeList.push_back(mode);
    }
  }
  if (auto inbounds = document.find("inbounds"); inbounds != document.end()) {
    for (const auto& inbound : *inbounds) {
      if (inbound.value("type", "") != "mixed") continue;
      // With several mixed inbounds, the last one decides both values.
      state._mixedPort = inbound.value("listen_port", 0);
      state._allowLan = inbound.value("listen", "127.0.0.1") != "127.0.0.1";
    }
  }
  return state;
}

void OutboundState::keepChoices(const OutboundState& previous) {
  for (auto& info : _outbounds) {
    const OutboundInfo* old = previous.find(info.tag);
    if (!old) continue;
    // A urltest group is left out on purpose of this test and keeps its first member; a selector
    // whose old choice is gone does too.
    if (info.type == "selector" && std::find(info.members.begin(), info.members.end(), old->now) != info.members.end())
      info.now = old->now;
    // Delays already loaded from the control file take precedence over the old ones.
    if (info.history.empty()) info.history = old->history;
  }
  // If the new list lacks the old mode, setMode changes nothing and the default "Rule" stays.
  setMode(previous._mode);
}

// The pointer leads into _outbounds, so it must not be kept after this state is assigned to or
// destroyed.
const OutboundInfo* OutboundState::find(const std::string& tag) const {
  auto it = _index.find(tag);
  return it == _index.end() ? nullptr : &_outbounds[it->second];
}

bool OutboundState::isGroup(const std::string& tag) const {
  const OutboundInfo* info = find(tag);
  return info && (info->type == "selector" || info->type == "urltest");
}

// Follows now from group to group, at most 16 steps. With A on B and B on proxy C, leaf("A")
// returns C; a choice that names no outbound ends in null.
const OutboundInfo* OutboundState::leaf(const std::string& tag) const {
  const OutboundInfo* info = find(tag);
  // The depth limit guards against a loop the check would have refused anyway.
  for (int depth = 0; info && isGroup(info->tag) && depth < 16; ++depth) info = find(info->now);
  return info;
}

// The checks run before the assignment, so a refused selection leaves the current choice intact.
std::optional<std::string> OutboundState::select(const std::string& selector, const std::string& member) {
  auto it = _index.find(selector);
  if (it == _index.end()) return "Resource not found";
  OutboundInfo& info = _outbounds[it->second];
  if (info.type != "selector") return "Must be a Selector";
  if (std::find(info.members.begin(), info.members.end(), member) == info.members.end())
    return "Selector update error: not found";
  info.now = member;
  return std::nullopt;
}

void OutboundState::addHistory(const std::string& tag, int delay) {
  auto it = _index.find(tag);
  if (it == _index.end()) return;
  auto& history = _outbounds[it->second].history;
  history.emplace_back(nowText(), delay);
  // Entries are appended in order, so the front is the oldest: an eleventh delay pushes out the
  // first.
  if (history.size() > 10) history.erase(history.begin());
}

Json OutboundState::proxyJson(const OutboundInfo& info) const {
  Json proxy = Json::object();
  proxy["type"] = clashType(info.type);
  proxy["name"] = info.tag;
  proxy["udp"] = info.type != "block";
  Json history = Json::array();
  // Two-element lists that each start with a string become an object, giving one {time, delay}
  // object per entry.
  for (const auto& [time, delay] : info.history) history.push_back({{"time", time}, {"delay", delay}});
  proxy["history"] = std::move(history);
  if (isGroup(info.tag)) {
    proxy["now"] = info.now;
    proxy["all"] = info.members;
  }
  return proxy;
}

Json OutboundState::allProxiesJson() const {
  Json proxies = Json::object();
  for (const auto& info : _outbounds) proxies[info.tag] = proxyJson(info);
  return Json{{"proxies", std::move(proxies)}};
}

// Stores the list's spelling, so "GLOBAL" selects a listed "Global"; an unknown mode leaves the
// current one in place.
bool OutboundState::setMode(const std::string& mode) {
  for (const auto& known : _modeList) {
    if (lower(known) == lower(mode)) {
      _mode = known;
      return true;
    }
  }
  return false;
}

}  // namespace standin
