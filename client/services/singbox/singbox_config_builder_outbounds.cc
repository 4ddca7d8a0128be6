// Node record → core outbound. Link formats name the same option differently, so every value
// falls back through its alternative keys and ends in a default. What is copied unchanged is
// judged as it is written (CheckedOutboundWriter): a node the core would refuse is left out
// alone, and so is one whose security the conversion cannot carry.
#include "client/services/singbox/config_writer.h"
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/protocols/hysteria2.h"
#include "client/services/singbox/text_forms.h"
#include "client/services/singbox/singbox_config_builder.h"

namespace client {

namespace {

using Json = nlohmann::ordered_json;
namespace jt = json_text;

// One of a record's options: a flat record's own value or a member of a JSON object; empty when
// absent or null, as every reader here takes a null for a missing value.
class Option {
 public:
  Option() = default;
  explicit Option(const NodeOptions::Value* flat)
      : _flat(flat && !std::holds_alternative<std::monostate>(*flat) ? flat : nullptr) {}
  explicit Option(const Json* json) : _json(json) {}

  explicit operator bool() const { return _flat || _json; }

  // As json_text::text reads the value.
  std::string text() const {
    if (!_flat) return _json ? jt::text(*_json) : std::string();
    if (const auto* text = std::get_if<std::string>(_flat)) return *text;
    if (const auto* flag = std::get_if<bool>(_flat)) return *flag ? "true" : "false";
    if (const auto* number = std::get_if<std::int64_t>(_flat)) return std::to_string(*number);
    return jt::text(json());
  }
  bool isTrue() const {
    if (!_flat) return jt::isTrue(_json);
    const auto* flag = std::get_if<bool>(_flat);
    return flag ? *flag : jt::isTrue(std::get_if<Json>(_flat));
  }
  bool isText() const {
    if (!_flat) return _json && _json->is_string();
    const auto* json = std::get_if<Json>(_flat);
    return std::holds_alternative<std::string>(*_flat) || (json && json->is_string());
  }
  bool isArray() const {
    if (!_flat) return _json && _json->is_array();
    const auto* json = std::get_if<Json>(_flat);
    return std::holds_alternative<NodeOptions::Texts>(*_flat) || (json && json->is_array());
  }
  std::optional<std::int64_t> intValue() const {
    if (_flat) {
      if (const auto* number = std::get_if<std::int64_t>(_flat)) return *number;
    }
    return *this ? jt::intValue(json()) : std::nullopt;
  }
  // The value as JSON, null when there is none.
  Json json() const {
    if (_json) return *_json;
    return _flat ? NodeOptions::jsonOf(*_flat) : Json();
  }
  // Writes the value as it is.
  void copy(ConfigWriter& out) const {
    if (!_flat) {
      out.copy(*_json);
    } else if (const auto* text = std::get_if<std::string>(_flat)) {
      out.text(*text);
    } else if (const auto* flag = std::get_if<bool>(_flat)) {
      out.flag(*flag);
    } else if (const auto* number = std::get_if<std::int64_t>(_flat)) {
      out.number(*number);
    } else {
      out.copy(json());
    }
  }

 private:
  const NodeOptions::Value* _flat = nullptr;
  const Json* _json = nullptr;
};

// A record's options, read member by member: a flat record's own, or its rawConfig object.
class Options {
 public:
  explicit Options(const NodeRecord& node) : _flat(node.options()) {
    if (const Json* whole = node.asJson()) {
      const Json* raw = jt::member(*whole, "rawConfig");
      if (raw && raw->is_object()) _json = raw;
    }
  }

  Option member(std::string_view key) const {
    if (_flat) {
      for (const auto& [name, value] : _flat->entries()) {
        if (sameShortText(name, key)) return Option(&value);
      }
      return {};
    }
    return Option(_json ? jt::member(*_json, key) : nullptr);
  }
  // The first of the keys present (and not null).
  Option firstOf(std::initializer_list<std::string_view> keys) const {
    for (auto key : keys) {
      if (Option found = member(key)) return found;
    }
    return {};
  }

 private:
  const NodeOptions* _flat;
  const Json* _json = nullptr;
};

bool textEquals(const Option& value, std::string_view expected) { return value && value.text() == expected; }

bool hasText(const Option& value) { return value && !value.text().empty(); }

// The value copied when there is one, else the fallback text.
void copyOr(ConfigWriter& out, std::string_view key, const Option& value, std::string_view fallback) {
  out.key(key);
  if (value) {
    value.copy(out);
  } else {
    out.text(fallback);
  }
}

// A REALITY client needs uTLS on: without a fingerprint of its own it takes chrome's.
void writeUtls(ConfigWriter& out, const Options& options, bool reality) {
  const Option fp = options.member("fp");
  out.object("utls");
  out.flag("enabled", reality || hasText(fp));
  copyOr(out, "fingerprint", reality && !hasText(fp) ? Option() : fp, "chrome");
  out.end();
}

void writeReality(ConfigWriter& out, const Options& options) {
  out.object("reality");
  out.flag("enabled", true);
  copyOr(out, "public_key", options.member("pbk"), "");
  copyOr(out, "short_id", options.member("sid"), "");
  out.end();
}

// The pieces of a host text that names several hosts joined by ",", as panels write a list.
std::vector<std::string> hostPieces(const std::string& text) {
  std::vector<std::string> pieces;
  std::string_view rest = text;
  while (true) {
    auto comma = rest.find(',');
    std::string piece = jt::trim(rest.substr(0, comma));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return pieces;
}

// A host list stays as it is; a single host becomes a list of one, and a text of hosts joined by
// "," the list of them.
void writeHostList(ConfigWriter& out, const Option& host) {
  out.key("host");
  if (host.isArray()) {
    host.copy(out);
    return;
  }
  out.beginArray();
  if (host.isText() && host.text().find(',') != std::string::npos) {
    for (const auto& piece : hostPieces(host.text())) out.text(piece);
  } else {
    host.copy(out);
  }
  out.end();
}

// The host that stands in for a missing server name: the first of a list or of a joined text.
void copyServerNameHost(ConfigWriter& out, const Option& host) {
  if (host.isText() && host.text().find(',') != std::string::npos) {
    auto pieces = hostPieces(host.text());
    out.text(pieces.empty() ? std::string() : pieces.front());
    return;
  }
  const Json value = host.json();
  if (value.is_array() && !value.empty()) {
    out.copy(value.front());
    return;
  }
  host.copy(out);
}

// The member "transport" when the options ask for one, else nothing.
void writeTransport(const Options& options, ConfigWriter& out) {
  const Option net = options.firstOf({"net", "network", "type"});
  const std::string networkText = net ? net.text() : "tcp";
  const std::string_view network = networkText;
  const Option host = options.member("host");
  const Option path = options.member("path");
  if (network == "ws") {
    out.object("transport");
    out.text("type", "ws");
    copyOr(out, "path", path, "/");
    if (host) {
      out.object("headers");
      out.key("Host");
      host.copy(out);
      out.end();
    }
    out.end();
  } else if (network == "grpc") {
    out.object("transport");
    out.text("type", "grpc");
    copyOr(out, "service_name", options.firstOf({"serviceName", "path"}), "");
    out.end();
  } else if (network == "h2" || network == "http") {
    out.object("transport");
    out.text("type", "http");
    if (host) writeHostList(out, host);
    copyOr(out, "path", path, "/");
    out.end();
  } else if (network == "httpupgrade") {
    out.object("transport");
    out.text("type", "httpupgrade");
    copyOr(out, "path", path, "/");
    if (hasText(host)) {
      out.key("host");
      host.copy(out);
    }
    out.end();
  } else if (network == "tcp" && textEquals(options.member("type"), "http")) {
    out.object("transport");
    out.text("type", "http");
    if (hasText(host)) {
      if (host.isArray() || host.isText()) {
        writeHostList(out, host);
      } else {
        out.array("host");
        out.text(host.text());
        out.end();
      }
    }
    copyOr(out, "path", path, "/");
    out.end();
  }
}

// The security values each protocol knows; any other is not sent at all rather than sent
// without the protection it asked for.
bool knownSecurity(std::string_view protocol, const Option& security) {
  if (!security || !security.isText()) return true;
  const std::string value = security.text();
  if (protocol == "trojan") return value.empty() || value == "tls";
  return value.empty() || value == "none" || value == "tls" || value == "reality";
}

}  // namespace

std::optional<std::string> SingboxConfigBuilder::_writeOutboundFromNode(const NodeRecord& node, const std::string& tag,
                                                                        ConfigWriter& out) {
  using Field = NodeRecord::Field;
  const Options options(node);

  const std::string protocolText = asciiLower(node.text(Field::protocol));
  const std::string_view protocol = protocolText;
  // The address, port and id fall back to the options' own members of the same name.
  auto textOf = [&](Field field, const Option& fallback) {
    if (node.has(field)) return node.text(field);
    return fallback.text();
  };
  std::string server = textOf(Field::address, options.member("address"));
  // vmess records keep an IPv6 host in its link brackets; the core takes the bare address.
  if (server.size() > 2 && server.front() == '[' && server.back() == ']') server = server.substr(1, server.size() - 2);
  std::int64_t port = 443;
  if (node.has(Field::port)) {
    port = node.port().value_or(443);
  } else if (const Option portValue = options.member("port")) {
    port = portValue.intValue().value_or(443);
  }
  std::string id = textOf(Field::uuid, options.firstOf({"id", "uuid"}));

  out.beginObject();
  out.text("type", protocol);
  out.text("tag", tag);
  out.text("server", server);

  if (protocol == "hysteria2") {
    std::vector<std::string> ranges = Hysteria2::serverPortRanges(options.member("mport").json());
    if (ranges.empty()) {
      out.number("server_port", port);
    } else {
      out.texts("server_ports", ranges);
    }
    copyOr(out, "password", options.firstOf({"password", "auth"}), id);
    out.text("domain_resolver", "dns-local");
    const Option obfs = options.member("obfs");
    if (hasText(obfs)) {
      out.object("obfs");
      out.key("type");
      obfs.copy(out);
      copyOr(out, "password", options.firstOf({"obfs_password", "obfs-password"}), "");
      out.end();
    }
    out.object("tls");
    out.flag("enabled", true);
    std::string sni = jt::trim(options.member("sni").text());
    if (!sni.empty()) out.text("server_name", sni);
    out.flag("insecure", options.member("insecure").isTrue() || options.member("skip-cert-verify").isTrue());
    out.end();
    out.end();
    return std::nullopt;
  }

  out.number("server_port", port);
  if (protocol == "vless") {
    out.text("uuid", id);
    out.text("domain_resolver", "dns-local");
    out.text("packet_encoding", "xudp");
    const Option flow = options.member("flow");
    if (hasText(flow)) {
      out.key("flow");
      flow.copy(out);
    }
    const Option security = options.firstOf({"security", "tls", "security_type"});
    if (!knownSecurity(protocol, security)) return "unsupported security: " + security.text();
    bool isReality = textEquals(security, "reality");
    if (textEquals(security, "tls") || isReality || options.member("tls").isTrue()) {
      out.object("tls");
      out.flag("enabled", true);
      copyOr(out, "server_name", options.member("sni"), server);
      out.flag("insecure",
               options.member("allowInsecure").isTrue() || options.member("skip-cert-verify").isTrue());
      writeUtls(out, options, isReality);
      if (isReality) writeReality(out, options);
      out.end();
    }
    writeTransport(options, out);
  } else if (protocol == "vmess") {
    out.text("uuid", id);
    Option alterId(node.extra("alterId"));
    if (!alterId) alterId = options.member("aid");
    if (alterId) {
      out.key("alter_id");
      alterId.copy(out);
    } else {
      out.number("alter_id", 0);
    }
    copyOr(out, "security", options.member("scy"), "auto");
    out.text("domain_resolver", "dns-local");
    const Option tlsFlag = options.member("tls");
    if (textEquals(tlsFlag, "tls") || tlsFlag.isTrue() || textEquals(options.member("security"), "tls")) {
      out.object("tls");
      out.flag("enabled", true);
      out.key("server_name");
      if (const Option sni = options.member("sni")) {
        sni.copy(out);
      } else if (const Option host = options.member("host")) {
        copyServerNameHost(out, host);
      } else {
        out.text(server);
      }
      out.flag("insecure", options.member("allowInsecure").isTrue());
      out.end();
    }
    writeTransport(options, out);
  } else if (protocol == "trojan" || protocol == "anytls") {
    bool anytls = protocol == "anytls";
    if (!anytls && !knownSecurity(protocol, options.member("security")))
      return "unsupported security: " + options.member("security").text();
    copyOr(out, "password", options.member("password"), anytls ? std::string_view() : std::string_view(id));
    out.text("domain_resolver", "dns-local");
    out.object("tls");
    out.flag("enabled", true);
    copyOr(out, "server_name", options.member("sni"), server);
    out.flag("insecure", options.member(anytls ? "insecure" : "allowInsecure").isTrue());
    if (anytls) {
      out.texts("alpn", std::initializer_list<std::string_view>{"h2", "http/1.1"});
      const bool reality = textEquals(options.member("security"), "reality");
      writeUtls(out, options, reality);
      if (reality) writeReality(out, options);
    }
    out.end();
    writeTransport(options, out);
  } else if (protocol == "shadowsocks") {
    copyOr(out, "method", options.firstOf({"method", "cipher"}), "aes-256-gcm");
    copyOr(out, "password", options.member("password"), "");
    out.text("domain_resolver", "dns-local");
    for (const char* key : {"plugin", "plugin_opts"}) {
      if (const Option value = options.member(key)) {
        out.key(key);
        value.copy(out);
      }
    }
  }
  out.end();
  return std::nullopt;
}

}  // namespace client
