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
// expiry; the stock panels word the reset row their own way), then one link per node; base64 of
// the whole when asked.
std::string subscriptionText(const std::vector<DemoNode>& nodes, const Account& account, bool base64,
                             bool stock = false,
                             const std::vector<std::string>& extraLinks = {});

// The server list of the flavour; V2Board and XiaoV2Board share the V2Board shape. The V2Board
// list also carries one record the client cannot use (a version 1 hysteria node). Stock V2Board
// nests the shadowsocks obfs settings and writes its TLS settings as "tlsSettings"; stock XBoard
// lists the servers without any connection data (no host, port or protocol settings).
Json serverList(const std::vector<DemoNode>& nodes, Dialect dialect, int64_t now);

}  // namespace demo
