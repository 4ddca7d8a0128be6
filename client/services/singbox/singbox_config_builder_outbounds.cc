// Node record → core outbound. Link formats name the same option differently, so every value
// falls back through its alternative keys and ends in a default: the conversion never fails,
// and whatever it copies unchanged is left for the core's check to judge.
#include "client/services/singbox/config_writer.h"
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/protocols/hysteria2.h"
#include "client/services/singbox/text_forms.h"
#include "client/services/singbox/singbox_config_builder.h"

namespace client {

namespace {

using Json = nlohmann::ordered_json;
namespace jt = json_text;

const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

// The first of the keys present (and not null) in the options.
const Json* firstOf(const Json& options, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    if (const Json* found = jt::member(options, key)) return found;
  }
  return nullptr;
}

bool textEquals(const Json* value, std::string_view expected) { return value && jt::text(*value) == expected; }

bool hasText(const Json* value) { return value && !jt::text(*value).empty(); }

void writeUtls(ConfigWriter& out, const Json& options) {
  const Json* fp = jt::member(options, "fp");
  out.object("utls");
  out.flag("enabled", hasText(fp));
  out.copyOr("fingerprint", fp, "chrome");
  out.end();
}

void writeReality(ConfigWriter& out, const Json& options) {
  out.object("reality");
  out.flag("enabled", true);
  out.copyOr("public_key", jt::member(options, "pbk"), "");
  out.copyOr("short_id", jt::member(options, "sid"), "");
  out.end();
}

// A host list stays as it is; a single host becomes a list of one.
void writeHostList(ConfigWriter& out, const Json& host) {
  if (host.is_array()) {
    out.copy("host", host);
    return;
  }
  out.array("host");
  out.copy(host);
  out.end();
}

}  // namespace

void SingboxConfigBuilder::_writeTransportFromRaw(const Json& options, ConfigWriter& out) {
  const Json* net = firstOf(options, {"net", "network", "type"});
  std::string network = net ? jt::text(*net) : "tcp";
  const Json* host = jt::member(options, "host");
  const Json* path = jt::member(options, "path");
  if (network == "ws") {
    out.object("transport");
    out.text("type", "ws");
    out.copyOr("path", path, "/");
    if (host) {
      out.object("headers");
      out.copy("Host", *host);
      out.end();
    }
    out.end();
  } else if (network == "grpc") {
    out.object("transport");
    out.text("type", "grpc");
    out.copyOr("service_name", firstOf(options, {"serviceName", "path"}), "");
    out.end();
  } else if (network == "h2" || network == "http") {
    out.object("transport");
    out.text("type", "http");
    if (host) writeHostList(out, *host);
    out.copyOr("path", path, "/");
    out.end();
  } else if (network == "tcp" && textEquals(jt::member(options, "type"), "http")) {
    out.object("transport");
    out.text("type", "http");
    if (hasText(host)) {
      if (host->is_array()) {
        out.copy("host", *host);
      } else {
        out.array("host");
        out.text(jt::text(*host));
        out.end();
      }
    }
    out.copyOr("path", path, "/");
    out.end();
  }
}

SingboxConfigBuilder::Json SingboxConfigBuilder::_buildOutboundFromNode(const NodeRecord& node, const std::string& tag) {
  JsonTreeWriter out;
  _writeOutboundFromNode(node, tag, out);
  return out.take();
}

void SingboxConfigBuilder::_writeOutboundFromNode(const NodeRecord& node, const std::string& tag, ConfigWriter& out) {
  using Field = NodeRecord::Field;
  const Json raw = node.rawConfig();
  const Json& options = raw.is_object() ? raw : emptyObject();

  std::string protocol = asciiLower(node.text(Field::protocol));
  // The address, port and id fall back to the options' own members of the same name.
  auto textOf = [&](Field field, const Json* fallback) {
    if (node.has(field)) return node.text(field);
    return fallback ? jt::text(*fallback) : std::string();
  };
  std::string server = textOf(Field::address, jt::member(options, "address"));
  std::int64_t port = 443;
  if (node.has(Field::port)) {
    port = node.port().value_or(443);
  } else if (const Json* portValue = jt::member(options, "port")) {
    port = jt::intValue(*portValue).value_or(443);
  }
  std::string id = textOf(Field::uuid, firstOf(options, {"id", "uuid"}));

  out.beginObject();
  out.text("type", protocol);
  out.text("tag", tag);
  out.text("server", server);

  if (protocol == "hysteria2") {
    const Json* mport = jt::member(options, "mport");
    std::vector<std::string> ranges = Hysteria2::serverPortRanges(mport ? *mport : Json());
    if (ranges.empty()) {
      out.number("server_port", port);
    } else {
      out.texts("server_ports", ranges);
    }
    out.copyOr("password", firstOf(options, {"password", "auth"}), id);
    out.text("domain_resolver", "dns-local");
    const Json* obfs = jt::member(options, "obfs");
    if (hasText(obfs)) {
      out.object("obfs");
      out.copy("type", *obfs);
      out.copyOr("password", firstOf(options, {"obfs_password", "obfs-password"}), "");
      out.end();
    }
    out.object("tls");
    out.flag("enabled", true);
    std::string sni = jt::trim(jt::text(options, "sni"));
    if (!sni.empty()) out.text("server_name", sni);
    out.flag("insecure", jt::isTrue(jt::member(options, "insecure")) || jt::isTrue(jt::member(options, "skip-cert-verify")));
    out.end();
    out.end();
    return;
  }

  out.number("server_port", port);
  if (protocol == "vless") {
    out.text("uuid", id);
    out.text("domain_resolver", "dns-local");
    out.text("packet_encoding", "xudp");
    const Json* flow = jt::member(options, "flow");
    if (hasText(flow)) out.copy("flow", *flow);
    const Json* security = firstOf(options, {"security", "tls", "security_type"});
    bool isReality = textEquals(security, "reality");
    if (textEquals(security, "tls") || isReality || jt::isTrue(jt::member(options, "tls"))) {
      out.object("tls");
      out.flag("enabled", true);
      out.copyOr("server_name", jt::member(options, "sni"), server);
      out.flag("insecure",
               jt::isTrue(jt::member(options, "allowInsecure")) || jt::isTrue(jt::member(options, "skip-cert-verify")));
      writeUtls(out, options);
      if (isReality) writeReality(out, options);
      out.end();
    }
    _writeTransportFromRaw(options, out);
  } else if (protocol == "vmess") {
    out.text("uuid", id);
    const Json* alterId = node.extra("alterId");
    if (!alterId) alterId = jt::member(options, "aid");
    if (alterId) {
      out.copy("alter_id", *alterId);
    } else {
      out.number("alter_id", 0);
    }
    out.copyOr("security", jt::member(options, "scy"), "auto");
    out.text("domain_resolver", "dns-local");
    const Json* tlsFlag = jt::member(options, "tls");
    if (textEquals(tlsFlag, "tls") || jt::isTrue(tlsFlag) || textEquals(jt::member(options, "security"), "tls")) {
      out.object("tls");
      out.flag("enabled", true);
      out.copyOr("server_name", firstOf(options, {"sni", "host"}), server);
      out.flag("insecure", jt::isTrue(jt::member(options, "allowInsecure")));
      out.end();
    }
    _writeTransportFromRaw(options, out);
  } else if (protocol == "trojan" || protocol == "anytls") {
    bool anytls = protocol == "anytls";
    out.copyOr("password", jt::member(options, "password"), anytls ? std::string_view() : std::string_view(id));
    out.text("domain_resolver", "dns-local");
    out.object("tls");
    out.flag("enabled", true);
    out.copyOr("server_name", jt::member(options, "sni"), server);
    out.flag("insecure", jt::isTrue(jt::member(options, anytls ? "insecure" : "allowInsecure")));
    if (anytls) {
      out.texts("alpn", std::initializer_list<std::string_view>{"h2", "http/1.1"});
      writeUtls(out, options);
      if (textEquals(jt::member(options, "security"), "reality")) writeReality(out, options);
    }
    out.end();
    _writeTransportFromRaw(options, out);
  } else if (protocol == "shadowsocks") {
    out.copyOr("method", firstOf(options, {"method", "cipher"}), "aes-256-gcm");
    out.copyOr("password", jt::member(options, "password"), "");
    out.text("domain_resolver", "dns-local");
    if (const Json* plugin = jt::member(options, "plugin")) out.copy("plugin", *plugin);
    if (const Json* pluginOpts = jt::member(options, "plugin_opts")) out.copy("plugin_opts", *pluginOpts);
  }
  out.end();
}

}  // namespace client
