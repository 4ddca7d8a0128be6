/*
 * Builds the fixed configuration map from the deployment settings and keeps a separate JSON store
 * that is merged into at run time. The first call of config() reads the scramble table, then
 * unscrambles and collects the entries; later calls return the same map. A missing or malformed
 * table therefore surfaces as an exception at that first use. The run-time store is handed out by
 * reference, so holders of it see later merges.
 */
#include "client/config.h"

#include <algorithm>
#include <stdexcept>

#include "app_info/app_info.h"
#include "client/services/base64.h"
#include "client/services/utf8.h"

namespace client {
namespace {

// For a key outside this list a leading "~" is ordinary text and is kept.
constexpr std::array<const char*, 7> kScrambledKeys = {
    "dns_api_list", "oss_api_list", "fallback_api", "crisp_id",
    "api_secret",   "update_url",   "website_url",
};

bool mayBeScrambled(const std::string& key) {
  return std::any_of(kScrambledKeys.begin(), kScrambledKeys.end(),
                     [&](const char* k) { return key == k; });
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

ScrambleTable loadTable() {
  const auto& secrets = app_info::section("secrets");
  auto it = secrets.find("config_scramble_table");
  if (it == secrets.end() || !it->is_string() || it->get_ref<const std::string&>().size() != 32) {
    // Without the table the scrambled values cannot be read: a broken deployment file.
    throw std::runtime_error("deployment settings: secrets.config_scramble_table must be 32 hex digits");
  }
  const auto& hex = it->get_ref<const std::string&>();
  ScrambleTable table{};
  for (size_t i = 0; i < table.size(); ++i) {
    int high = hexDigit(hex[2 * i]);
    int low = hexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) {
      throw std::runtime_error("deployment settings: secrets.config_scramble_table must be 32 hex digits");
    }
    // The first digit of each pair is the high one: "3f" gives 3 * 16 + 15 = 63.
    table[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return table;
}

}  // namespace

ConfigMap::ConfigMap(std::vector<std::pair<std::string, std::string>> entries)
    : _entries(std::move(entries)) {}

// Searches in stored order, so the first of two equal keys wins.
std::optional<std::string> ConfigMap::operator[](const std::string& key) const {
  for (const auto& [k, v] : _entries) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string ConfigMap::value(const std::string& key, const std::string& fallback) const {
  auto found = (*this)[key];
  return found ? *found : fallback;
}

bool ConfigMap::switchOn(const std::string& key) const {
  auto found = (*this)[key];
  // A missing key compares unequal to any text, which makes this switch on and the others off.
  if (key == "show_region_groups") return found != "false";
  return found == "true";
}

bool ConfigMap::encryptsApiBodies() const {
  return switchOn("api_encrypt") && !value("api_secret", "").empty();
}

const ScrambleTable& scrambleTable() {
  // If loading throws, the static stays unset and the next call tries again.
  static const ScrambleTable table = loadTable();
  return table;
}

std::string _deobfuscate(const std::string& stored, const ScrambleTable& table) {
  if (stored.empty() || stored[0] != '~') return stored;
  auto bytes = base64DecodeStrict(std::string_view(stored).substr(1));
  if (!bytes) return stored;
  // The table repeats over longer values: byte 17 is combined with table[17 % 16], which is
  // table[1].
  for (size_t i = 0; i < bytes->size(); ++i) {
    (*bytes)[i] = static_cast<char>(static_cast<std::uint8_t>((*bytes)[i]) ^ table[i % table.size()]);
  }
  // Bytes that are not UTF-8 mean the text was not scrambled with this table, so it is returned
  // whole, "~" included.
  if (!isUtf8(*bytes)) return stored;
  return std::move(*bytes);
}

ConfigMap buildConfig(const nlohmann::ordered_json& stored, const ScrambleTable& table) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (!stored.is_object()) return ConfigMap(std::move(entries));
  for (const auto& [key, value] : stored.items()) {
    if (!value.is_string()) continue;
    const auto& text = value.get_ref<const std::string&>();
    entries.emplace_back(key, mayBeScrambled(key) ? _deobfuscate(text, table) : text);
  }
  return ConfigMap(std::move(entries));
}

const ConfigMap& config() {
  static const ConfigMap built = buildConfig(app_info::section("config"), scrambleTable());
  return built;
}

namespace {
nlohmann::json& remoteConfigStore() {
  static nlohmann::json store = nlohmann::json::object();
  return store;
}
}  // namespace

const nlohmann::json& remoteConfig() { return remoteConfigStore(); }

void updateRemoteConfig(const nlohmann::json& entries) {
  if (!entries.is_object() || entries.empty()) return;
  auto& store = remoteConfigStore();
  // The merge is shallow: a nested object replaces the old one entirely, and a null is stored as a
  // value instead of removing the key.
  for (const auto& [key, value] : entries.items()) store[key] = value;
}

}  // namespace client
