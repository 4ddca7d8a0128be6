#pragma once
// What the control API shows and changes: the outbounds of the running configuration, the
// selector choices, delay histories and the routing mode.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/stand-in-core/control_file.h"

namespace standin {

struct OutboundInfo {
  std::string tag;
  std::string type;  // as in the configuration
  std::vector<std::string> members;
  std::string now;  // groups only
  std::string server;
  int port = 0;
  std::vector<std::pair<std::string, int>> history;  // time, delay
};

class OutboundState {
 public:
  OutboundState() = default;
  static OutboundState fromConfig(const nlohmann::ordered_json& document, const ControlFile& control);

  // After a reload: selector choices that still name a member, and the mode, carry over.
  void keepChoices(const OutboundState& previous);

  const OutboundInfo* find(const std::string& tag) const;
  // A group's current member followed down to a proxy; the outbound itself otherwise.
  const OutboundInfo* leaf(const std::string& tag) const;
  bool isGroup(const std::string& tag) const;

  // An error text for the API answer, or none on success.
  std::optional<std::string> select(const std::string& selector, const std::string& member);
  void addHistory(const std::string& tag, int delay);

  nlohmann::ordered_json proxyJson(const OutboundInfo& info) const;
  nlohmann::ordered_json allProxiesJson() const;

  const std::string& mode() const { return _mode; }
  const std::vector<std::string>& modeList() const { return _modeList; }
  // Takes the list's own spelling of a mode named in any letter case; false when unknown.
  bool setMode(const std::string& mode);

  int mixedPort() const { return _mixedPort; }
  bool allowLan() const { return _allowLan; }

 private:
  std::vector<OutboundInfo> _outbounds;
  std::map<std::string, std::size_t> _index;
  std::string _mode = "Rule";
  std::vector<std::string> _modeList{"Rule"};
  int _mixedPort = 0;
  bool _allowLan = false;
};

}  // namespace standin
