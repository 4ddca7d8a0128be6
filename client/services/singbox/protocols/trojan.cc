#include "client/services/singbox/protocols/trojan.h"

#include "client/services/singbox/node_source_config.h"
#include "client/services/singbox/protocols/xboard_helpers.h"
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/text_forms.h"

namespace client {

using json = nlohmann::ordered_json;

std::optional<NodeRecord> Trojan::parseUri(std::string_view link) {
  try {
    auto uri = ProtoUtils::readUriLink(link);
    if (!uri) return std::nullopt;
    NodeOptions raw(8);
    raw.add("password", std::move(uri->user));
    raw.addText("sni", uri->takeText("sni"));
    raw.add("type", uri->takeText("type").value_or("tcp"));
    uri->takeInto(raw, {"host", "path", "serviceName"});
    // Kept only when given: a security the conversion cannot carry leaves the node out.
    if (uri->find("security")) raw.addText("security", uri->takeText("security"));
    // Only these two spellings: trojan links in the wild use "insecure" for other things.
    auto* insecure = uri->find("allowInsecure");
    raw.add("allowInsecure", insecure && (*insecure == "1" || *insecure == "true"));
    return NodeRecord::make("trojan", std::move(uri->name), std::move(uri->address), uri->port, std::nullopt,
                       std::move(raw));
  } catch (...) {
    return std::nullopt;
  }
}

std::string Trojan::buildUri(const std::string& uuid, const PanelServerRecord& record) {
  return NodeSourceConfig::xboardRecords() ? _buildUriXboard(uuid, record)
                                           : _buildUriV2Board(uuid, record);
}

static std::string trojanLink(const std::string& credential, const PanelServerRecord& record,
                              const json& query) {
  return "trojan://" + ProtoUtils::encodeComponent(credential) + "@" +
         ProtoUtils::recordHost(record) + ":" + ProtoUtils::recordPort(record) + "?" +
         ProtoUtils::buildQuery(query) + "#" + ProtoUtils::recordName(record);
}

std::string Trojan::_buildUriV2Board(const std::string& uuid, const PanelServerRecord& record) {
  json tls = ProtoUtils::nestedMap(record, {"tls_settings", "tlsSettings"}).value_or(json::object());
  json ns =
      ProtoUtils::nestedMap(record, {"network_settings", "networkSettings"}).value_or(json::object());
  using P = ProtoUtils;
  auto type = ProtoUtils::text(record, "network", "tcp");

  json query = json::object();
  query["allowInsecure"] =
      P::coalesce({P::member(record, "allow_insecure"), P::member(tls, "allow_insecure")}, 0);
  query["sni"] = P::coalesce({P::member(record, "server_name"), P::member(tls, "server_name")}, "");
  query["type"] = type;
  if (type == "grpc") {
    if (auto* v = ProtoUtils::member(ns, "serviceName")) query["serviceName"] = *v;
  }
  if (type == "ws") {
    if (auto* v = ProtoUtils::member(ns, "path")) query["path"] = *v;
    auto* headers = ProtoUtils::member(ns, "headers");
    if (headers && headers->is_object()) {
      if (auto* host = ProtoUtils::member(*headers, "Host")) query["host"] = *host;
    }
  }
  return trojanLink(uuid, record, query);
}

std::string Trojan::_buildUriXboard(const std::string& uuid, const PanelServerRecord& record) {
  auto settings = XboardHelpers::settings(record);
  auto net = ProtoUtils::text(settings, "network", "tcp");
  auto& ns = ProtoUtils::object(settings, "network_settings");
  auto& tlsSettings = ProtoUtils::object(settings, "tls_settings");
  auto level = ProtoUtils::level(ProtoUtils::member(settings, "tls"), 1);

  json query = json::object();
  if (level == 2) {
    if (auto* sni = ProtoUtils::member(ProtoUtils::object(settings, "reality_settings"),
                                       "server_name"))
      query["sni"] = *sni;
  } else {
    auto* sni = ProtoUtils::member(tlsSettings, "server_name");
    if (sni && !json_text::text(*sni).empty()) query["sni"] = *sni;
    query["allowInsecure"] =
        ProtoUtils::isTrueOrOne(ProtoUtils::member(tlsSettings, "allow_insecure")) ? "true"
                                                                                   : "false";
  }
  if (net == "ws" || net == "grpc" || net == "httpupgrade" || net == "xhttp") query["type"] = net;
  if (net == "h2") query["type"] = "http";
  XboardHelpers::transportQuery(record, ns, net, false, query);
  return trojanLink(XboardHelpers::credential(uuid, record), record, query);
}

}  // namespace client
