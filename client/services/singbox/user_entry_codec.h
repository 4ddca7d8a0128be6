#pragma once
// The stored form shared by the user's routing rules and chain proxies: a compact JSON array of
// the records' maps. Reading is lenient: text that is not a JSON array reads as an empty list,
// elements that are not objects are dropped.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/singbox/json_text.h"

namespace client::user_entry_codec {

template <class Record>
std::vector<Record> decode(const std::optional<std::string>& stored) {
  std::vector<Record> records;
  if (!stored || stored->empty()) return records;
  auto parsed = nlohmann::ordered_json::parse(*stored, nullptr, false);
  if (!parsed.is_array()) return records;
  for (const auto& element : parsed) {
    if (element.is_object()) records.push_back(Record::fromJson(element));
  }
  return records;
}

template <class Record>
std::string encode(const std::vector<Record>& records) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& record : records) array.push_back(record.toJson());
  return json_text::dumpCompact(array);
}

// The enabled records' maps, in stored order: what the configuration builder takes.
template <class Record>
std::vector<nlohmann::ordered_json> enabledMaps(const std::vector<Record>& records) {
  std::vector<nlohmann::ordered_json> maps;
  for (const auto& record : records) {
    if (record.enabled) maps.push_back(record.toJson());
  }
  return maps;
}

}  // namespace client::user_entry_codec
