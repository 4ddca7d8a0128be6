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
  result["enabled"] = hasText(fp);
  result["fingerprint"] = copiedOr(fp, "chrome");
  return result;
}

Json reality(const Json& options) {
  Json result = Json::object();
  result["enabled"] = true;
  result["public_key"] = copiedOr(jt::member(options, "pbk"), "");
  result["short_id"] = copiedOr(jt::member(options, "sid"), "");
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
    transport["type"] = "ws";
    transport["path"] = copiedOr(path, "/");
    if (host) transport["headers"] = {{"Host", *host}};
    return transport;
  }
  if (network == "grpc") {
    transport["type"] = "grpc";
    transport["service_name"] = copiedOr(firstOf(options, {"serviceName", "path"}), "");
    return transport;
  }
  if (network == "h2" || network == "http") {
    transport["type"] = "http";
    if (host) transport["host"] = hostList(*host);
    transport["path"] = copiedOr(path, "/");
    return transport;
  }
  if (network == "tcp" && textEquals(jt::member(options, "type"), "http")) {
    transport["type"] = "http";
    if (hasText(host)) transport["host"] = host->is_array() ? *host : Json::array({jt::text(*host)});
    transport["path"] = copiedOr(path, "/");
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
  out["type"] = protocol;
  out["tag"] = tag;
  out["server"] = server;
  auto addTransport = [&] {
    if (auto transport = _buildTransportFromRaw(options)) out["transport"] = std::move(*transport);
  };

  if (protocol == "hysteria2") {
    const Json* mport = jt::member(options, "mport");
    std::vector<std::string> ranges = Hysteria2::serverPortRanges(mport ? *mport : Json());
    if (ranges.empty()) {
      out["server_port"] = port;
    } else {
      out["server_ports"] = ranges;
    }
    out["password"] = copiedOr(firstOf(options, {"password", "auth"}), id);
    out["domain_resolver"] = "dns-local";
    const Json* obfs = jt::member(options, "obfs");
    if (hasText(obfs)) {
      Json obfsObject = Json::object();
      obfsObject["type"] = *obfs;
      obfsObject["password"] = copiedOr(firstOf(options, {"obfs_password", "obfs-password"}), "");
      out["obfs"] = std::move(obfsObject);
    }
    Json tls = ProtoUtils::objectWithRoom(6);
    tls["enabled"] = true;
    std::string sni = jt::trim(jt::text(options, "sni"));
    if (!sni.empty()) tls["server_name"] = sni;
    tls["insecure"] = jt::isTrue(jt::member(options, "insecure")) || jt::isTrue(jt::member(options, "skip-cert-verify"));
    out["tls"] = std::move(tls);
    return out;
  }

  out["server_port"] = port;
  if (protocol == "vless") {
    out["uuid"] = id;
    out["domain_resolver"] = "dns-local";
    out["packet_encoding"] = "xudp";
    const Json* flow = jt::member(options, "flow");
    if (hasText(flow)) out["flow"] = *flow;
    const Json* security = firstOf(options, {"security", "tls", "security_type"});
    bool isReality = textEquals(security, "reality");
    if (textEquals(security, "tls") || isReality || jt::isTrue(jt::member(options, "tls"))) {
      Json tls = ProtoUtils::objectWithRoom(6);
      tls["enabled"] = true;
      tls["server_name"] = copiedOr(jt::member(options, "sni"), server);
      tls["insecure"] =
          jt::isTrue(jt::member(options, "allowInsecure")) || jt::isTrue(jt::member(options, "skip-cert-verify"));
      tls["utls"] = utls(options);
      if (isReality) tls["reality"] = reality(options);
      out["tls"] = std::move(tls);
    }
    addTransport();
  } else if (protocol == "vmess") {
    out["uuid"] = id;
    const Json* alterId = jt::member(node, "alterId");
    if (!alterId) alterId = jt::member(options, "aid");
    out["alter_id"] = copiedOr(alterId, 0);
    out["security"] = copiedOr(jt::member(options, "scy"), "auto");
    out["domain_resolver"] = "dns-local";
    const Json* tlsFlag = jt::member(options, "tls");
    if (textEquals(tlsFlag, "tls") || jt::isTrue(tlsFlag) || textEquals(jt::member(options, "security"), "tls")) {
      Json tls = ProtoUtils::objectWithRoom(6);
      tls["enabled"] = true;
      tls["server_name"] = copiedOr(firstOf(options, {"sni", "host"}), server);
      tls["insecure"] = jt::isTrue(jt::member(options, "allowInsecure"));
      out["tls"] = std::move(tls);
    }
    addTransport();
  } else if (protocol == "trojan" || protocol == "anytls") {
    bool anytls = protocol == "anytls";
    out["password"] = anytls ? copiedOr(jt::member(options, "password"), "") : copiedOr(jt::member(options, "password"), id);
    out["domain_resolver"] = "dns-local";
    Json tls = ProtoUtils::objectWithRoom(6);
    tls["enabled"] = true;
    tls["server_name"] = copiedOr(jt::member(options, "sni"), server);
    tls["insecure"] = jt::isTrue(jt::member(options, anytls ? "insecure" : "allowInsecure"));
    if (anytls) {
      tls["alpn"] = Json::array({"h2", "http/1.1"});
      tls["utls"] = utls(options);
      if (textEquals(jt::member(options, "security"), "reality")) tls["reality"] = reality(options);
    }
    out["tls"] = std::move(tls);
    addTransport();
  } else if (protocol == "shadowsocks") {
    out["method"] = copiedOr(firstOf(options, {"method", "cipher"}), "aes-256-gcm");
    out["password"] = copiedOr(jt::member(options, "password"), "");
    out["domain_resolver"] = "dns-local";
    if (const Json* plugin = jt::member(options, "plugin")) out["plugin"] = *plugin;
    if (const Json* pluginOpts = jt::member(options, "plugin_opts")) out["plugin_opts"] = *pluginOpts;
  }
  return out;
}

}  // namespace client
