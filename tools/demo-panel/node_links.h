#pragma once
// The demo nodes as the panel hands them out: share links for the subscription text, and server
// records for "user/server/fetch" in the V2Board shape (fields at the top level and in the TLS
// and transport objects) or the XBoard shape (fields in "protocol_settings").
#include <string>
#include <vector>

#include "tools/demo-panel/panel_records.h"

namespace demo {

inline constexpr const char* kNodeHost = "127.0.0.1";

std::string shareLink(const DemoNode& node, const std::string& uuid);

// The subscription text: the information rows panels put first (remaining traffic, next reset,
// expiry), then one link per node; base64 of the whole when asked.
std::string subscriptionText(const std::vector<DemoNode>& nodes, const Account& account, bool base64);

// The server list of the flavour; V2Board and XiaoV2Board share the V2Board shape. The V2Board
// list also carries one record the client cannot use (a version 1 hysteria node).
Json serverList(const std::vector<DemoNode>& nodes, Flavour flavour, int64_t now);

}  // namespace demo
