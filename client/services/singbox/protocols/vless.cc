#include "client/services/singbox/protocols/vless.h"

#include <algorithm>

#include "client/services/singbox/node_source_config.h"
#include "client/services/singbox/protocols/xboard_helpers.h"

namespace client {

using json = nlohmann::ordered_json;

std::optional<NodeRecord> Vless::parseUri(std::string_view link) {
  try {
    auto uri = ProtoUtils::readUriLink(link);
    if (!uri) return std::nullopt;
    NodeOptions::Value alpn;
    if (auto* text = uri->find("alpn")) {
      NodeOptions::Texts list;
      std::string_view rest = *text;
      list.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ',')) + 1);
      while (true) {
        auto comma = rest.find(',');
        list.emplace_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      alpn = std::move(list);
    }
    using P = ProtoUtils;
    NodeOptions raw(12);
    raw.add("type", uri->takeText("type").value_or("tcp"));
    uri->takeInto(raw, {"security", "sni", "host", "path", "fp", "pbk", "sid", "flow"});
    raw.add("alpn", std::move(alpn));
    raw.addText("serviceName", uri->takeText("serviceName"));
    raw.add("allowInsecure", P::flag(uri->param("allowInsecure")) || P::flag(uri->param("insecure")));
    return NodeRecord::make("vless", std::move(uri->name), std::move(uri->address), uri->port, std::move(uri->user),
                       std::move(raw));
  } catch (...) {
    return std::nullopt;
  }
}

std::string Vless::buildUri(const std::string& uuid, const PanelServerRecord& record) {
  return NodeSourceConfig::xboardRecords() ? _buildUriXboard(uuid, record)
                                           : _buildUriV2Board(uuid, record);
}

std::string Vless::_buildUriV2Board(const std::string& uuid, const PanelServerRecord& record) {
  auto level = ProtoUtils::level(ProtoUtils::member(record, "tls"), 0);
  json tls = ProtoUtils::nestedMap(record, {"tls_settings", "tlsSettings"}).value_or(json::object());
  auto memberOr = [](const json& obj, const char* key, json fallback) {
    return ProtoUtils::coalesce({ProtoUtils::member(obj, key)}, std::move(fallback));
  };
  json query = json::object();
  query["type"] = memberOr(record, "network", "tcp");
  if (level == 2) {
    query["security"] = "reality";
  } else if (level != 0) {
    query["security"] = "tls";
  }
  query["flow"] = memberOr(record, "flow", nullptr);
  query["fp"] = memberOr(tls, "fingerprint", "chrome");
  query["insecure"] = memberOr(tls, "allow_insecure", 0);
  if (level != 0) query["sni"] = memberOr(tls, "server_name", nullptr);
  if (level == 2) {
    query["pbk"] = memberOr(tls, "public_key", nullptr);
    query["sid"] = memberOr(tls, "short_id", nullptr);
  }
  ProtoUtils::configureNetworkSettings(record, query);
  return ProtoUtils::buildUriString(uuid, record, query);
}

std::string Vless::_buildUriXboard(const std::string& uuid, const PanelServerRecord& record) {
  auto settings = XboardHelpers::settings(record);
  auto net = ProtoUtils::text(settings, "network", "tcp");
  auto& ns = ProtoUtils::object(settings, "network_settings");
  auto& tlsSettings = ProtoUtils::object(settings, "tls_settings");
  auto& reality = ProtoUtils::object(settings, "reality_settings");
  auto level = ProtoUtils::level(ProtoUtils::member(settings, "tls"), 0);

  json query = json::object();
  if (level == 1) query["security"] = "tls";
  if (level == 2) query["security"] = "reality";
  if (net == "h2") {
    query["type"] = "http";
  } else if (net == "kcp") {
    query["type"] = ProtoUtils::text(ProtoUtils::object(ns, "header"), "type", "none");
  } else {
    query["type"] = net;
  }
  if (auto* flow = ProtoUtils::member(settings, "flow")) query["flow"] = *flow;
  if (level == 1 || level == 2) {
    if (auto fp = XboardHelpers::fingerprint(ProtoUtils::member(settings, "utls")))
      query["fp"] = *fp;
  }
  if (level == 1) {
    if (auto* sni = ProtoUtils::member(tlsSettings, "server_name")) query["sni"] = *sni;
    if (ProtoUtils::isTrueOrOne(ProtoUtils::member(tlsSettings, "allow_insecure")))
      query["allowInsecure"] = "1";
  } else if (level == 2) {
    for (auto [key, from] : {std::pair{"sni", "server_name"}, std::pair{"pbk", "public_key"},
                             std::pair{"sid", "short_id"}}) {
      if (auto* v = ProtoUtils::member(reality, from)) query[key] = *v;
    }
  }
  XboardHelpers::transportQuery(record, ns, net, true, query);
  return ProtoUtils::buildUriString(XboardHelpers::credential(uuid, record), record, query);
}

}  // namespace client
