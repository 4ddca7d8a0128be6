#pragma once
// What every node-source fuzz target checks of a node it gets: the record writes out as JSON
// and reads back equal (the offline cache depends on it), and it has the members every parser
// writes.
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "client/services/singbox/node_record.h"
#include "client/services/singbox/singbox_subscription.h"

namespace node_fuzz {

inline void checkNode(const std::optional<client::NodeRecord>& node) {
  if (!node) return;
  auto text = node->dump();
  if (client::NodeRecord::fromJson(nlohmann::ordered_json::parse(text)) != *node) std::abort();
  const auto written = node->toJson();
  for (const char* key : {"protocol", "name", "address", "port", "rawConfig"}) {
    if (!written.contains(key)) std::abort();
  }
  auto port = written["port"].get<int>();
  if (port < 1 || port > 65535) std::abort();
  if (written["address"].get_ref<const std::string&>().empty()) {
    // Only vmess takes whatever address its JSON gives.
    if (written["protocol"] != "vmess") std::abort();
  }
}

// One link parser, fed the scheme followed by the fuzzer's bytes.
inline void linkTarget(std::string_view scheme, const uint8_t* data, size_t size) {
  std::string link(scheme);
  link.append(reinterpret_cast<const char*>(data), size);
  checkNode(client::SingboxSubscription::_parseNodeUri(link));
}

using Build = std::optional<std::string> (*)(const std::string&, const client::PanelServerRecord&);

// Any record-to-link operation as a Build, whether it can answer none or not.
template <auto F>
std::optional<std::string> build(const std::string& uuid, const client::PanelServerRecord& record) {
  return F(uuid, record);
}

// A panel record given as JSON text, written as a link by every builder and read back.
inline void recordTarget(const uint8_t* data, size_t size, std::initializer_list<Build> builders) {
  auto record = client::PanelServerRecord::parse(
      std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (!record.is_object()) return;
  for (auto builder : builders) {
    auto link = builder("9f1c2d3e-4b5a-6789-abcd-ef0123456789", record);
    if (link) checkNode(client::SingboxSubscription::_parseNodeUri(*link));
  }
}

}  // namespace node_fuzz
