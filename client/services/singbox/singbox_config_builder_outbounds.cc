// Node record → core outbound. Link formats name the same option differently, so every value
// falls back through its alternative keys and ends in a default: the conversion never fails,
// and whatever it copies unchanged is left for the core's check to judge.
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/protocols/hysteria2.h"
#include "client/services/singbox/protocols/proto_utils.h"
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

Json copiedOr(const Json* value, Json fallback) { return value ? *value : std::move(fallback); }

bool textEquals(const Json* value, std::string_view expected) { return value && jt::text(*value) == expected; }

bool hasText(const Json* value) { return value && !jt::text(*value).empty(); }

Json utls(const Json& options) {
  const Json* fp = jt::member(options, "fp");
  Json result = Json::object();
  ProtoUtils::addMember(result, "enabled", hasText(fp));
  ProtoUtils::addMember(result, "fingerprint", copiedOr(fp, "chrome"));
  return result;
}

Json reality(const Json& options) {
  Json result = Json::object();
  ProtoUtils::addMember(result, "enabled", true);
  ProtoUtils::addMember(result, "public_key", copiedOr(jt::member(options, "pbk"), ""));
  ProtoUtils::addMember(result, "short_id", copiedOr(jt::member(options, "sid"), ""));
  return result;
}

Json hostList(const Json& host) { return host.is_array() ? host : Json::array({host}); }

}  // namespace

std::optional<Json> SingboxConfigBuilder::_buildTransportFromRaw(const Json& options) {
  const Json* net = firstOf(options, {"net", "network", "type"});
  std::string network = net ? jt::text(*net) : "tcp";
  const Json* host = jt::member(options, "host");
  const Json* path = jt::member(options, "path");
  Json transport = Json::object();
  if (network == "ws") {
    ProtoUtils::addMember(transport, "type", "ws");
    ProtoUtils::addMember(transport, "path", copiedOr(path, "/"));
    if (host) ProtoUtils::addMember(transport, "headers", {{"Host", *host}});
    return transport;
  }
  if (network == "grpc") {
    ProtoUtils::addMember(transport, "type", "grpc");
    ProtoUtils::addMember(transport, "service_name", copiedOr(firstOf(options, {"serviceName", "path"}), ""));
    return transport;
  }
  if (network == "h2" || network == "http") {
    ProtoUtils::addMember(transport, "type", "http");
    if (host) ProtoUtils::addMember(transport, "host", hostList(*host));
    ProtoUtils::addMember(transport, "path", copiedOr(path, "/"));
    return transport;
  }
  if (network == "tcp" && textEquals(jt::member(options, "type"), "http")) {
    ProtoUtils::addMember(transport, "type", "http");
    if (hasText(host)) ProtoUtils::addMember(transport, "host", host->is_array() ? *host : Json::array({jt::text(*host)}));
    ProtoUtils::addMember(transport, "path", copiedOr(path, "/"));
    return transport;
  }
  return std::nullopt;
}

SingboxConfigBuilder::Json SingboxConfigBuilder::_buildOutboundFromNode(const NodeRecord& node, const std::string& tag) {
  const Json* raw = jt::member(node, "rawConfig");
  const Json& options = raw && raw->is_object() ? *raw : emptyObject();

  std::string protocol = asciiLower(jt::text(node, "protocol"));
  const Json* address = jt::member(node, "address");
  if (!address) address = jt::member(options, "address");
  std::string server = address ? jt::text(*address) : std::string();
  const Json* portValue = jt::member(node, "port");
  if (!portValue) portValue = jt::member(options, "port");
  std::int64_t port = 443;
  if (portValue) port = jt::intValue(*portValue).value_or(443);
  const Json* idValue = jt::member(node, "uuid");
  if (!idValue) idValue = firstOf(options, {"id", "uuid"});
  std::string id = idValue ? jt::text(*idValue) : std::string();

  Json out = ProtoUtils::objectWithRoom(12);
  ProtoUtils::addMember(out, "type", protocol);
  ProtoUtils::addMember(out, "tag", tag);
  ProtoUtils::addMember(out, "server", server);
  auto addTransport = [&] {
    if (auto transport = _buildTransportFromRaw(options)) ProtoUtils::addMember(out, "transport", std::move(*transport));
  };

  if (protocol == "hysteria2") {
    const Json* mport = jt::member(options, "mport");
    std::vector<std::string> ranges = Hysteria2::serverPortRanges(mport ? *mport : Json());
    if (ranges.empty()) {
      ProtoUtils::addMember(out, "server_port", port);
    } else {
      ProtoUtils::addMember(out, "server_ports", ranges);
    }
    ProtoUtils::addMember(out, "password", copiedOr(firstOf(options, {"password", "auth"}), id));
    ProtoUtils::addMember(out, "domain_resolver", "dns-local");
    const Json* obfs = jt::member(options, "obfs");
    if (hasText(obfs)) {
      Json obfsObject = Json::object();
      ProtoUtils::addMember(obfsObject, "type", *obfs);
      ProtoUtils::addMember(obfsObject, "password", copiedOr(firstOf(options, {"obfs_password", "obfs-password"}), ""));
      ProtoUtils::addMember(out, "obfs", std::move(obfsObject));
    }
    Json tls = ProtoUtils::objectWithRoom(6);
    ProtoUtils::addMember(tls, "enabled", true);
    std::string sni = jt::trim(jt::text(options, "sni"));
    if (!sni.empty()) ProtoUtils::addMember(tls, "server_name", sni);
    ProtoUtils::addMember(tls, "insecure", jt::isTrue(jt::member(options, "insecure")) || jt::isTrue(jt::member(options, "skip-cert-verify")));
    ProtoUtils::addMember(out, "tls", std::move(tls));
    return out;
  }

  ProtoUtils::addMember(out, "server_port", port);
  if (protocol == "vless") {
    ProtoUtils::addMember(out, "uuid", id);
    ProtoUtils::addMember(out, "domain_resolver", "dns-local");
    ProtoUtils::addMember(out, "packet_encoding", "xudp");
    const Json* flow = jt::member(options, "flow");
    if (hasText(flow)) ProtoUtils::addMember(out, "flow", *flow);
    const Json* security = firstOf(options, {"security", "tls", "security_type"});
    bool isReality = textEquals(security, "reality");
    if (textEquals(security, "tls") || isReality || jt::isTrue(jt::member(options, "tls"))) {
      Json tls = ProtoUtils::objectWithRoom(6);
      ProtoUtils::addMember(tls, "enabled", true);
      ProtoUtils::addMember(tls, "server_name", copiedOr(jt::member(options, "sni"), server));
      tls["insecure"] =
          jt::isTrue(jt::member(options, "allowInsecure")) || jt::isTrue(jt::member(options, "skip-cert-verify"));
      ProtoUtils::addMember(tls, "utls", utls(options));
      if (isReality) ProtoUtils::addMember(tls, "reality", reality(options));
      ProtoUtils::addMember(out, "tls", std::move(tls));
    }
    addTransport();
  } else if (protocol == "vmess") {
    ProtoUtils::addMember(out, "uuid", id);
    const Json* alterId = jt::member(node, "alterId");
    if (!alterId) alterId = jt::member(options, "aid");
    ProtoUtils::addMember(out, "alter_id", copiedOr(alterId, 0));
    ProtoUtils::addMember(out, "security", copiedOr(jt::member(options, "scy"), "auto"));
    ProtoUtils::addMember(out, "domain_resolver", "dns-local");
    const Json* tlsFlag = jt::member(options, "tls");
    if (textEquals(tlsFlag, "tls") || jt::isTrue(tlsFlag) || textEquals(jt::member(options, "security"), "tls")) {
      Json tls = ProtoUtils::objectWithRoom(6);
      ProtoUtils::addMember(tls, "enabled", true);
      ProtoUtils::addMember(tls, "server_name", copiedOr(firstOf(options, {"sni", "host"}), server));
      ProtoUtils::addMember(tls, "insecure", jt::isTrue(jt::member(options, "allowInsecure")));
      ProtoUtils::addMember(out, "tls", std::move(tls));
    }
    addTransport();
  } else if (protocol == "trojan" || protocol == "anytls") {
    bool anytls = protocol == "anytls";
    ProtoUtils::addMember(out, "password", anytls ? copiedOr(jt::member(options, "password"), "") : copiedOr(jt::member(options, "password"), id));
    ProtoUtils::addMember(out, "domain_resolver", "dns-local");
    Json tls = ProtoUtils::objectWithRoom(6);
    ProtoUtils::addMember(tls, "enabled", true);
    ProtoUtils::addMember(tls, "server_name", copiedOr(jt::member(options, "sni"), server));
    ProtoUtils::addMember(tls, "insecure", jt::isTrue(jt::member(options, anytls ? "insecure" : "allowInsecure")));
    if (anytls) {
      ProtoUtils::addMember(tls, "alpn", Json::array({"h2", "http/1.1"}));
      ProtoUtils::addMember(tls, "utls", utls(options));
      if (textEquals(jt::member(options, "security"), "reality")) ProtoUtils::addMember(tls, "reality", reality(options));
    }
    ProtoUtils::addMember(out, "tls", std::move(tls));
    addTransport();
  } else if (protocol == "shadowsocks") {
    ProtoUtils::addMember(out, "method", copiedOr(firstOf(options, {"method", "cipher"}), "aes-256-gcm"));
    ProtoUtils::addMember(out, "password", copiedOr(jt::member(options, "password"), ""));
    ProtoUtils::addMember(out, "domain_resolver", "dns-local");
    if (const Json* plugin = jt::member(options, "plugin")) ProtoUtils::addMember(out, "plugin", *plugin);
    if (const Json* pluginOpts = jt::member(options, "plugin_opts")) ProtoUtils::addMember(out, "plugin_opts", *pluginOpts);
  }
  return out;
}

}  // namespace client
