#pragma once
// The two process-wide maps of settings that are not the user's choice:
//  - `config`: the build's fixed configuration, read from the deployment settings' "config"
//    section; seven keys may be stored scrambled ("~" + base64 of the value XORed with the
//    deployment's 16-byte table) and are unscrambled once, when the map is first used;
//  - `remoteConfig`: the panel's site configuration, merged from route probes and the cached
//    route, never cleared.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace client {

using ScrambleTable = std::array<std::uint8_t, 16>;

// Read-only map of text keys to text values, in stored order.
class ConfigMap {
 public:
  ConfigMap() = default;
  explicit ConfigMap(std::vector<std::pair<std::string, std::string>> entries);

  // None for a key the build does not have; readers bring their own fallback.
  std::optional<std::string> operator[](const std::string& key) const;
  std::string value(const std::string& key, const std::string& fallback) const;
  // The switches: "show_region_groups" is on unless it is exactly "false"; every other switch
  // is on only for exactly "true".
  bool switchOn(const std::string& key) const;
  // API bodies are encrypted only when "api_encrypt" is on and there is a secret to do it with.
  bool encryptsApiBodies() const;

  const std::vector<std::pair<std::string, std::string>>& entries() const { return _entries; }

 private:
  std::vector<std::pair<std::string, std::string>> _entries;
};

// The build's configuration, built on first use.
const ConfigMap& config();

// Builds a configuration map from stored entries (a JSON object of texts; other values are
// skipped), unscrambling the seven keys that may be stored scrambled.
ConfigMap buildConfig(const nlohmann::ordered_json& stored, const ScrambleTable& table);

// The deployment's scramble table.
const ScrambleTable& scrambleTable();

// A stored value → the value to use; texts that are not "~" + base64 of scrambled UTF-8 are
// returned as stored.
std::string _deobfuscate(const std::string& stored, const ScrambleTable& table = scrambleTable());

// The panel's site configuration (a JSON object), empty at start.
const nlohmann::json& remoteConfig();
// Merges the entries of a JSON object into remoteConfig, replacing the values of keys already
// there; an empty map or anything but an object changes nothing.
void updateRemoteConfig(const nlohmann::json& entries);

}  // namespace client
