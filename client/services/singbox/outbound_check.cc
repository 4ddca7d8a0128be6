#include "client/services/singbox/outbound_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include <gio/gio.h>

#include "platform/glib/handles.h"

namespace client {

namespace {

using Json = nlohmann::ordered_json;

// The core's tables.
constexpr std::array<std::string_view, 16> kFingerprints{
    "", "chrome", "firefox", "edge", "safari", "360", "qq", "ios", "android", "random", "randomized",
    "chrome_psk", "chrome_psk_shuffle", "chrome_padding_psk_shuffle", "chrome_pq", "chrome_pq_psk"};
constexpr std::array<std::string_view, 2> kFlows{"", "xtls-rprx-vision"};
constexpr std::array<std::string_view, 3> kPacketEncodings{"", "packetaddr", "xudp"};
constexpr std::array<std::string_view, 6> kVmessSecurity{"auto", "none", "zero", "aes-128-gcm", "chacha20-poly1305",
                                                         "aes-128-ctr"};
constexpr std::array<std::string_view, 17> kShadowsocksMethods{
    "none", "aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305", "xchacha20-ietf-poly1305",
    "2022-blake3-aes-128-gcm", "2022-blake3-aes-256-gcm", "2022-blake3-chacha20-poly1305", "aes-128-ctr",
    "aes-192-ctr", "aes-256-ctr", "aes-128-cfb", "aes-192-cfb", "aes-256-cfb", "rc4-md5", "chacha20-ietf"};
constexpr std::array<std::string_view, 3> kPlugins{"", "obfs-local", "v2ray-plugin"};
constexpr std::array<std::string_view, 1> kObfsTypes{"salamander"};
constexpr std::array<std::string_view, 3> kSocksVersions{"4", "4a", "5"};

template <std::size_t N>
bool oneOf(std::string_view value, const std::array<std::string_view, N>& allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Decoded length of base64 text (URL-safe when asked; padded or not), or none.
std::optional<std::size_t> base64Length(std::string_view text, bool urlSafe) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    bool alphabet = std::isalnum(static_cast<unsigned char>(c)) || c == '=' ||
                    (urlSafe ? c == '-' || c == '_' : c == '+' || c == '/');
    if (!alphabet) return std::nullopt;
  }
  std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
  if (padding > 2 || text.find('=') < text.size() - padding) return std::nullopt;
  if (padding && text.size() % 4) return std::nullopt;
  std::size_t body = text.size() - padding;
  if (body % 4 == 1) return std::nullopt;
  return body * 3 / 4;
}

bool isUuid(std::string_view text) {
  if (text.size() == 36) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? text[i] != '-' : !isHex(text[i])) return false;
    }
    return true;
  }
  return text.size() == 32 && std::all_of(text.begin(), text.end(), isHex);
}

bool isPortRange(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  auto number = [](std::string_view digits) -> std::optional<long> {
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), isDigit))
      return std::nullopt;
    return std::stol(std::string(digits));
  };
  auto first = number(text.substr(0, colon));
  auto last = number(text.substr(colon + 1));
  return first && last && *first >= 1 && *first <= *last && *last <= 65535;
}

struct Refused {
  std::string reason;
};

[[noreturn]] void refuse(std::string reason) { throw Refused{std::move(reason)}; }

const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A member the core reads as text: its text, "" when absent. Lives as long as the outbound.
std::string_view text(const Json& object, std::string_view key, std::string_view where = {}) {
  const Json* value = member(object, key);
  if (!value) return {};
  if (!value->is_string()) refuse(std::string(where) + std::string(key) + " is not a text");
  return value->get_ref<const std::string&>();
}

std::string operator+(const char* lead, std::string_view value) { return std::string(lead).append(value); }

// A text or a list of texts.
void texts(const Json& object, std::string_view key, std::string_view where) {
  const Json* value = member(object, key);
  if (!value || value->is_string()) return;
  bool allText = value->is_array() && std::all_of(value->begin(), value->end(), [](const Json& v) { return v.is_string(); });
  if (!allText) refuse(std::string(where) + std::string(key) + " is not a text");
}

bool flag(const Json& object, std::string_view key, std::string_view where) {
  const Json* value = member(object, key);
  if (!value) return false;
  if (!value->is_boolean()) refuse(std::string(where) + std::string(key) + " is not true or false");
  return value->get<bool>();
}

const Json* object(const Json& outbound, std::string_view key) {
  const Json* value = member(outbound, key);
  if (value && !value->is_object()) refuse(std::string(key) + " is not an object");
  return value;
}

void checkServer(const Json& outbound) {
  std::string_view server = text(outbound, "server");
  if (server.empty()) refuse("missing server address");
  if (!OutboundCheck::isServerAddress(server)) refuse("invalid server address: " + server);
  if (const Json* ports = member(outbound, "server_ports")) {
    texts(outbound, "server_ports", "");
    for (const auto& range : ports->is_array() ? *ports : Json::array({*ports})) {
      const auto& text = range.get_ref<const std::string&>();
      if (!isPortRange(text)) refuse("invalid port range: " + text);
    }
    return;
  }
  const Json* port = member(outbound, "server_port");
  if (!port || !port->is_number_integer() || port->get<std::int64_t>() < 1 || port->get<std::int64_t>() > 65535)
    refuse("invalid server port");
}

void checkTls(const Json& outbound, bool required) {
  const Json* tls = object(outbound, "tls");
  if (!tls || !flag(*tls, "enabled", "tls.")) {
    if (required) refuse("TLS required");
    return;
  }
  text(*tls, "server_name", "tls.");
  flag(*tls, "insecure", "tls.");
  texts(*tls, "alpn", "tls.");
  bool utlsOn = false;
  if (const Json* utls = member(*tls, "utls")) {
    if (!utls->is_object()) refuse("tls.utls is not an object");
    utlsOn = flag(*utls, "enabled", "tls.utls.");
    std::string_view fingerprint = text(*utls, "fingerprint", "tls.utls.");
    if (utlsOn && !oneOf(fingerprint, kFingerprints)) refuse("unknown uTLS fingerprint: " + fingerprint);
  }
  if (const Json* reality = member(*tls, "reality")) {
    if (!reality->is_object()) refuse("tls.reality is not an object");
    if (!flag(*reality, "enabled", "tls.reality.")) return;
    if (!utlsOn) refuse("uTLS is required by reality client");
    std::string_view key = text(*reality, "public_key", "tls.reality.");
    auto keyLength = key.find('=') == std::string_view::npos ? base64Length(key, true) : std::nullopt;
    if (!keyLength || *keyLength != 32) refuse("decode public_key: invalid key");
    std::string_view id = text(*reality, "short_id", "tls.reality.");
    if (id.size() > 16 || id.size() % 2 || !std::all_of(id.begin(), id.end(), isHex))
      refuse("decode short_id: invalid short id");
  }
}

void checkPath(const Json& transport, bool grpc) {
  std::string_view path = text(transport, "path", "transport.");
  if (!grpc && !path.empty() && path.front() != '/') refuse("transport path must begin with /: " + path);
}

void checkTransport(const Json& outbound) {
  const Json* transport = object(outbound, "transport");
  if (!transport) return;
  std::string_view type = text(*transport, "type", "transport.");
  if (type == "ws") {
    checkPath(*transport, false);
  } else if (type == "grpc") {
    text(*transport, "service_name", "transport.");
  } else if (type == "http") {
    texts(*transport, "host", "transport.");
    checkPath(*transport, false);
  } else if (type == "httpupgrade") {
    text(*transport, "host", "transport.");
    checkPath(*transport, false);
  } else {
    refuse("unknown transport type: " + type);
  }
  if (const Json* headers = member(*transport, "headers")) {
    if (!headers->is_object()) refuse("transport.headers is not an object");
    for (auto it = headers->begin(); it != headers->end(); ++it) texts(*headers, it.key(), "transport.headers.");
  }
}

// What is wrong with the key of a 2022 method (never the key itself), or none.
std::optional<std::string> shadowsocksKeyProblem(std::string_view method, std::string_view password) {
  if (method.substr(0, 5) != "2022-") {
    if (method != "none" && password.empty()) return "missing password";
    return std::nullopt;
  }
  const std::size_t keyLength = method == "2022-blake3-aes-128-gcm" ? 16 : 32;
  // Several keys joined by ":" (identity keys first); each must decode to the key length.
  while (true) {
    auto cut = password.find(':');
    auto length = base64Length(password.substr(0, cut), false);
    if (!length) return "decode psk: illegal base64 data";
    if (*length != keyLength) return "bad key: need " + std::to_string(keyLength) + " bytes";
    if (cut == std::string_view::npos) return std::nullopt;
    password.remove_prefix(cut + 1);
  }
}

void judge(const Json& outbound) {
  if (!outbound.is_object()) refuse("not an object");
  const std::string_view type = text(outbound, "type");
  text(outbound, "tag");
  text(outbound, "domain_resolver");
  checkServer(outbound);
  text(outbound, "password");
  if (type == "vless" || type == "vmess") {
    if (!isUuid(text(outbound, "uuid"))) refuse("parse uuid: invalid UUID");
  }
  if (type == "vless") {
    std::string_view flow = text(outbound, "flow");
    if (!oneOf(flow, kFlows)) refuse("unsupported flow: " + flow);
    std::string_view encoding = text(outbound, "packet_encoding");
    if (!oneOf(encoding, kPacketEncodings)) refuse("unknown packet encoding: " + encoding);
    checkTls(outbound, false);
    checkTransport(outbound);
  } else if (type == "vmess") {
    const Json* alterId = member(outbound, "alter_id");
    if (alterId && (!alterId->is_number_integer() || alterId->get<std::int64_t>() < 0 ||
                    alterId->get<std::int64_t>() > 2147483647))
      refuse("invalid alter_id");
    std::string_view security = text(outbound, "security");
    if (member(outbound, "security") && !oneOf(security, kVmessSecurity)) refuse("unknown security type: " + security);
    checkTls(outbound, false);
    checkTransport(outbound);
  } else if (type == "trojan" || type == "anytls") {
    if (type == "anytls" && text(outbound, "password").empty()) refuse("missing password");
    checkTls(outbound, true);
    checkTransport(outbound);
  } else if (type == "shadowsocks") {
    std::string_view method = text(outbound, "method");
    if (!oneOf(method, kShadowsocksMethods)) refuse("unknown method: " + method);
    if (auto problem = shadowsocksKeyProblem(method, text(outbound, "password"))) refuse(*problem);
    std::string_view plugin = text(outbound, "plugin");
    if (!oneOf(plugin, kPlugins)) refuse("plugin not found: " + plugin);
    text(outbound, "plugin_opts");
  } else if (type == "hysteria2") {
    if (const Json* obfs = object(outbound, "obfs")) {
      std::string_view obfsType = text(*obfs, "type", "obfs.");
      if (!oneOf(obfsType, kObfsTypes)) refuse("unknown obfs type: " + obfsType);
      text(*obfs, "password", "obfs.");
    }
    checkTls(outbound, true);
  } else if (type == "socks" || type == "http") {
    text(outbound, "username");
    std::string_view version = text(outbound, "version");
    if (member(outbound, "version") && !oneOf(version, kSocksVersions)) refuse("unknown socks version: " + version);
  } else {
    refuse("unknown outbound type: " + type);
  }
}

}  // namespace

std::optional<std::string> OutboundCheck::problem(const Json& outbound) {
  try {
    judge(outbound);
  } catch (const Refused& refused) {
    return refused.reason;
  }
  return std::nullopt;
}

bool OutboundCheck::isServerAddress(std::string_view text) {
  if (text.empty() || text.size() > 253 || text.find('\0') != std::string_view::npos) return false;
  // A host name, or an IPv4 address, which reads as one too; else an IPv6 address.
  bool hostName = text.front() != '.' && text.find("..") == std::string_view::npos &&
                  std::all_of(text.begin(), text.end(), [](unsigned char c) {
                    return c >= 0x80 || std::isalnum(c) || c == '-' || c == '.' || c == '_';
                  });
  if (hostName) return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
  const std::string copy(text);
  return glib::Ref<GInetAddress>(g_inet_address_new_from_string(copy.c_str())) != nullptr;
}

}  // namespace client
