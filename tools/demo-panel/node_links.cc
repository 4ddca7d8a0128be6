/*
 * Writes the demo nodes in two forms: share links for the subscription text and JSON records for
 * the server list. Both branch on the node's scheme string and draw on the same constants for host
 * names, reality settings and the obfs password, so a new scheme needs a branch in the link writer
 * and in both record writers. The dialect picks the record shape; the stock V2Board record is the
 * fork's with some fields replaced. Nothing is kept between calls, as time and account come in as
 * arguments.
 */
#include "tools/demo-panel/node_links.h"

#include <glib.h>

#include <cstdio>

#include "tools/demo-panel/text_codec.h"

namespace demo {

namespace {

constexpr const char* kSni = "demo.example";
constexpr const char* kRealitySni = "www.example.com";
constexpr const char* kRealityKey = "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw";
constexpr const char* kRealityShortId = "6ba85179e30d4fc2";
constexpr const char* kObfsPassword = "demo-obfs";

std::string authority(const DemoNode& node) { return std::string(kNodeHost) + ":" + std::to_string(node.port); }

// Encodes cipher and password together as the user part. It escapes the name itself, so callers
// must pass it raw.
std::string ssLink(const std::string& uuid, const std::string& hostPort, const std::string& name) {
  return "ss://" + base64Url("aes-256-gcm:" + uuid) + "@" + hostPort + "#" + uriEscape(name);
}

// Whole-number arithmetic that cuts off rather than rounds: 1610612736 bytes give 1 and a rest of
// 536870912, and 536870912 * 100 / 2^30 = 50, hence "1.50 GB". The caller keeps negative amounts
// out.
std::string formatGb(int64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%lld.%02lld GB", static_cast<long long>(bytes / (1LL << 30)),
                static_cast<long long>((bytes % (1LL << 30)) * 100 / (1LL << 30)));
  return text;
}

// Formats in UTC, so the date doesn't depend on the time zone of the machine.
std::string formatDate(int64_t unix) {
  GDateTime* t = g_date_time_new_from_unix_utc(unix);
  gchar* s = g_date_time_format(t, "%Y-%m-%d");
  std::string out(s);
  g_free(s);
  g_date_time_unref(t);
  return out;
}

// Fills the fields common to the schemes, then adds those of one scheme at the top level. A scheme
// without a branch gives a record with no "type".
Json v2boardRecord(const DemoNode& node, int id, int64_t now) {
  Json r = {{"id", id},
            {"name", node.name},
            {"host", kNodeHost},
            {"port", node.port},
            {"server_port", node.port},
            {"rate", node.rate},
            {"tags", Json::array({"演示"})},
            {"is_online", 1},
            {"last_check_at", now}};
  if (node.scheme == "vmess") {
    r["type"] = "vmess";
    r["network"] = "ws";
    r["tls"] = 0;
    // The vmess record spells its nested settings in camel case, the vless one below in snake
    // case; a reader has to look for both.
    r["networkSettings"] = {{"path", "/demo"}, {"headers", {{"Host", kSni}}}};
    r["tlsSettings"] = nullptr;
  } else if (node.scheme == "vless") {
    r["type"] = "vless";
    r["network"] = "tcp";
    // 2 goes with the reality fields below (public key and short id); the vmess record has 0 here
    // for no TLS.
    r["tls"] = 2;
    r["flow"] = "xtls-rprx-vision";
    r["tls_settings"] = {{"server_name", kRealitySni}, {"public_key", kRealityKey},
                         {"short_id", kRealityShortId}, {"fingerprint", "chrome"}, {"allow_insecure", 0}};
    r["network_settings"] = nullptr;
  } else if (node.scheme == "trojan") {
    r["type"] = "trojan";
    r["network"] = "tcp";
    r["server_name"] = kSni;
    r["allow_insecure"] = 1;
  } else if (node.scheme == "ss") {
    r["type"] = "shadowsocks";
    r["cipher"] = "2022-blake3-aes-128-gcm";
    // A fixed time, so the record is the same at every fetch.
    r["created_at"] = 1700000000;
  } else if (node.scheme == "hysteria2") {
    r["type"] = "hysteria";
    // This scheme is told by the type "hysteria" plus a version, the next one by the type
    // "hysteria2" without a version, so both spellings are served.
    r["version"] = 2;
    r["port"] = std::to_string(node.port);
    r["server_name"] = kSni;
    r["insecure"] = 1;
  } else if (node.scheme == "hy2") {
    r["type"] = "hysteria2";
    // Replaces the number set above with a range in text form: port 20010 becomes "20010-20014".
    // The share link's mport covers the same five ports.
    r["port"] = std::to_string(node.port) + "-" + std::to_string(node.port + 4);
    r["server_name"] = kSni;
    r["insecure"] = 1;
    r["obfs"] = "salamander";
    r["obfs_password"] = kObfsPassword;
  } else if (node.scheme == "anytls") {
    r["type"] = "anytls";
    r["server_name"] = kSni;
    r["insecure"] = 1;
  }
  return r;
}

// Same nodes as the V2Board record, but what belongs to the protocol goes inside
// "protocol_settings". Here too an unlisted scheme leaves "type" out.
Json xboardRecord(const DemoNode& node, int id) {
  Json r = {{"id", id}, {"name", node.name}, {"host", kNodeHost}, {"port", node.port}, {"rate", node.rate}};
  Json tlsHy = {{"server_name", kSni}, {"allow_insecure", true}};
  if (node.scheme == "vmess") {
    r["type"] = "vmess";
    r["protocol_settings"] = {{"tls", 0}, {"network", "ws"},
                              {"network_settings", {{"path", "/demo"}, {"headers", {{"Host", kSni}}}}}};
  } else if (node.scheme == "vless") {
    r["type"] = "vless";
    r["protocol_settings"] = {
        {"tls", 2}, {"flow", "xtls-rprx-vision"}, {"network", "tcp"},
        {"reality_settings", {{"server_name", kRealitySni}, {"public_key", kRealityKey}, {"short_id", kRealityShortId}}},
        {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}}};
  } else if (node.scheme == "trojan") {
    r["type"] = "trojan";
    r["protocol_settings"] = {{"tls", 1}, {"network", "tcp"},
                              {"tls_settings", {{"server_name", kSni}, {"allow_insecure", true}}}};
  } else if (node.scheme == "ss") {
    r["type"] = "shadowsocks";
    r["protocol_settings"] = {{"cipher", "aes-256-gcm"}};
  } else if (node.scheme == "hysteria2") {
    // Both hysteria schemes have this type and version 2; the "open" flag of the obfs object tells
    // them apart.
    r["type"] = "hysteria";
    r["protocol_settings"] = {{"version", 2}, {"tls", tlsHy}, {"obfs", {{"open", false}}}};
  } else if (node.scheme == "hy2") {
    r["type"] = "hysteria";
    // The range sits beside the numeric port here, where the V2Board record overwrites the port
    // with it.
    r["ports"] = std::to_string(node.port) + "-" + std::to_string(node.port + 4);
    r["protocol_settings"] = {
        {"version", 2}, {"tls", tlsHy}, {"obfs", {{"open", true}, {"type", "salamander"}, {"password", kObfsPassword}}}};
  } else if (node.scheme == "anytls") {
    r["type"] = "anytls";
    r["protocol_settings"] = {{"tls", tlsHy}};
  }
  return r;
}

// Stock V2Board: shadowsocks obfs host and path inside "obfs_settings", TLS settings in
// "tlsSettings" with their camel-case names.
Json stockV2boardRecord(const DemoNode& node, int id, int64_t now) {
  // Starts from the fork's record and replaces what differs, so a field added there shows up here
  // as well.
  Json r = v2boardRecord(node, id, now);
  if (node.scheme == "ss") {
    r["obfs"] = "http";
    r["obfs_settings"] = {{"host", kSni}, {"path", "/demo"}};
  } else if (node.scheme == "vmess") {
    // TLS has to be switched on together with the settings, which the fork's record leaves null.
    r["tls"] = 1;
    r["tlsSettings"] = {{"serverName", kSni}, {"allowInsecure", 1}};
  }
  return r;
}

// Stock XBoard: what the user may see of a server, nothing to connect with.
Json xboardListing(const DemoNode& node, int id, int64_t now) {
  // Builds the full record just to read its type, so the two can't name a scheme differently. For
  // node 3 of type vmess the cache key below starts with "vmess-3-" and ends in the current time.
  const std::string type = xboardRecord(node, id).value("type", std::string());
  return {{"id", id},
          {"type", type},
          {"name", node.name},
          {"rate", node.rate},
          {"tags", Json::array({"演示"})},
          {"is_online", true},
          {"cache_key", type + "-" + std::to_string(id) + "-" + std::to_string(now)},
          {"last_check_at", now}};
}

}  // namespace

// Returns an empty text for a scheme it doesn't know, which the subscription then carries as an
// empty line.
std::string shareLink(const DemoNode& node, const std::string& uuid) {
  const std::string name = uriEscape(node.name);
  const std::string at = authority(node);
  if (node.scheme == "vmess") {
    // The vmess link is a base64 JSON object, so the name goes in unescaped and the port is
    // written as text.
    Json body = {{"v", "2"},   {"ps", node.name}, {"add", kNodeHost}, {"port", std::to_string(node.port)},
                 {"id", uuid}, {"aid", "0"},      {"scy", "auto"},    {"net", "ws"},
                 {"type", "none"}, {"host", kSni}, {"path", "/demo"},  {"tls", ""}};
    return "vmess://" + base64(body.dump());
  }
  if (node.scheme == "vless") {
    return "vless://" + uuid + "@" + at + "?type=tcp&security=reality&sni=" + kRealitySni + "&fp=chrome&pbk=" +
           kRealityKey + "&sid=" + kRealityShortId + "&flow=xtls-rprx-vision#" + name;
  }
  if (node.scheme == "trojan") {
    return "trojan://" + uriEscape(uuid) + "@" + at + "?sni=" + kSni + "&allowInsecure=1&type=tcp#" + name;
  }
  // Passes the raw name, because ssLink escapes it; the name escaped above would be escaped twice.
  if (node.scheme == "ss") return ssLink(uuid, at, node.name);
  if (node.scheme == "hysteria2") {
    return "hysteria2://" + uriEscape(uuid) + "@" + at + "/?insecure=1&sni=" + kSni + "#" + name;
  }
  if (node.scheme == "hy2") {
    return "hy2://" + uriEscape(uuid) + "@" + at + "/?insecure=1&sni=" + kSni + "&obfs=salamander&obfs-password=" +
           kObfsPassword + "&mport=" + std::to_string(node.port) + "-" + std::to_string(node.port + 4) + "#" + name;
  }
  if (node.scheme == "anytls") {
    return "anytls://" + uriEscape(uuid) + "@" + at + "/?sni=" + kSni + "&insecure=1#" + name;
  }
  return {};
}

std::string subscriptionText(const std::vector<DemoNode>& nodes, const Account& account, bool base64Body,
                             bool stock, const std::vector<std::string>& extraLinks) {
  // The information rows are ss links whose name is the message, so clients show them as nodes.
  // Port 1 stands in for a server address.
  const std::string nowhere = std::string(kNodeHost) + ":1";
  // Falls below zero once the traffic used exceeds the quota; the row then shows 0.00 GB.
  int64_t left = account.transferEnable - account.u - account.d;
  std::string text = ssLink(account.uuid, nowhere, "剩余流量：" + formatGb(left > 0 ? left : 0)) + "\n";
  // An account without a reset day gets no row, whereas one without an expiry still gets a row
  // saying it is unlimited.
  if (account.resetDay) {
    const std::string row = stock ? "距离下次重置剩余：" : "距离下次重置流量：";
    text += ssLink(account.uuid, nowhere, row + std::to_string(*account.resetDay) + " 天") + "\n";
  }
  text += ssLink(account.uuid, nowhere,
                 "套餐到期：" + (account.expiredAt ? formatDate(*account.expiredAt) : std::string("长期有效"))) + "\n";
  for (const auto& node : nodes) text += shareLink(node, account.uuid) + "\n";
  for (const auto& link : extraLinks) text += link + "\n";
  // Encodes the whole text at once, line ends included, not line by line.
  return base64Body ? base64(text) : text;
}

Json serverList(const std::vector<DemoNode>& nodes, Dialect dialect, int64_t now) {
  const bool xboard = dialect.flavour == Flavour::XBoard;
  Json list = Json::array();
  // Ids follow the list order from 1, so they stay the same between fetches as long as the nodes
  // keep their order.
  int id = 1;
  for (const auto& node : nodes) {
    // Stock XBoard has to be tested before the general XBoard case, which is true for it too.
    if (dialect.stockXBoard()) list.push_back(xboardListing(node, id, now));
    else if (xboard) list.push_back(xboardRecord(node, id));
    else if (dialect.stock) list.push_back(stockV2boardRecord(node, id, now));
    else list.push_back(v2boardRecord(node, id, now));
    ++id;
  }
  if (!xboard) {
    // Takes the id after the last node (8 after seven nodes). It is a complete version 2 record
    // with the version then changed to 1.
    Json legacy = v2boardRecord({"hysteria2", "🇩🇪 德国 旧版", 20099, 1}, id, now);
    legacy["version"] = 1;
    list.push_back(legacy);
  }
  return list;
}

}  // namespace demo
