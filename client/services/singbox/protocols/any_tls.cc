#include "client/services/singbox/protocols/any_tls.h"

#include "client/services/singbox/node_source_config.h"
#include "client/services/singbox/protocols/xboard_helpers.h"

namespace client {

using json = nlohmann::ordered_json;

std::optional<NodeRecord> AnyTls::parseUri(std::string_view link) {
  try {
    auto uri = ProtoUtils::readUriLink(link);
    if (!uri) return std::nullopt;
    // At most eleven options are added below: the password, five security values, type, three
    // transport values and insecure.
    NodeOptions raw(11);
    raw.add("password", std::move(uri->user));
    uri->takeInto(raw, {"sni", "fp", "security", "pbk", "sid"});
    raw.add("type", uri->takeText("type").value_or("tcp"));
    uri->takeInto(raw, {"host", "path", "serviceName"});
    auto* insecure = uri->find("insecure");
    // Exactly "1" or "true" turns this on; a missing parameter gives false, so the option is
    // present either way.
    raw.add("insecure", insecure && (*insecure == "1" || *insecure == "true"));
    return NodeRecord::make("anytls", std::move(uri->name), std::move(uri->address), uri->port, std::nullopt,
                       std::move(raw));
  } catch (...) {
    return std::nullopt;
  }
}

std::string AnyTls::buildUri(const std::string& uuid, const PanelServerRecord& record) {
  return NodeSourceConfig::xboardRecords() ? _buildUriXboard(uuid, record)
                                           : _buildUriV2Board(uuid, record);
}

// The caller passes the "?" inside beforeQuery because the two formats differ: one writes "/?",
// the other "?".
static std::string anyTlsLink(const std::string& credential, const PanelServerRecord& record,
                              const char* beforeQuery, const json& query) {
  return "anytls://" + ProtoUtils::encodeComponent(credential) + "@" +
         ProtoUtils::recordHost(record) + ":" + ProtoUtils::recordPort(record) + beforeQuery +
         ProtoUtils::buildQuery(query) + "#" + ProtoUtils::recordName(record);
}

std::string AnyTls::_buildUriV2Board(const std::string& uuid, const PanelServerRecord& record) {
  json tls = ProtoUtils::nestedMap(record, {"tls_settings", "tlsSettings"}).value_or(json::object());
  using P = ProtoUtils;
  json query = json::object();
  auto* network = P::member(record, "network");
  query["type"] = P::coalesce({network}, "tcp");
  // Candidates stand in order of preference: the record's own field, then the TLS settings, then
  // 0.
  query["insecure"] = P::coalesce({P::member(record, "insecure"), P::member(tls, "allow_insecure")}, 0);
  query["fp"] = P::coalesce({P::member(tls, "fingerprint")}, "chrome");
  query["sni"] = P::coalesce({P::member(record, "server_name"), P::member(tls, "server_name")}, nullptr);
  auto* level = P::member(record, "tls");
  // Only a JSON number equal to 2 selects reality; a text "2" fails is_number() and sets none of
  // these three.
  if (level && level->is_number() && level->get<double>() == 2.0) {
    query["security"] = "reality";
    query["pbk"] = P::coalesce({P::member(tls, "public_key")}, nullptr);
    query["sid"] = P::coalesce({P::member(tls, "short_id")}, nullptr);
  }
  if (network && ProtoUtils::member(record, "network_settings"))
    ProtoUtils::configureNetworkSettings(record, query);
  return anyTlsLink(uuid, record, "/?", query);
}

std::string AnyTls::_buildUriXboard(const std::string& uuid, const PanelServerRecord& record) {
  auto settings = XboardHelpers::settings(record);
  auto& tls = ProtoUtils::object(settings, "tls");
  json query = json::object();
  if (auto* sni = ProtoUtils::member(tls, "server_name")) query["sni"] = *sni;
  query["insecure"] = ProtoUtils::isTrueOrOne(ProtoUtils::member(tls, "allow_insecure")) ? 1 : 0;
  return anyTlsLink(XboardHelpers::credential(uuid, record), record, "?", query);
}

}  // namespace client
