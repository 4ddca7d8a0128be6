#include "client/services/singbox/protocols/hysteria2.h"

#include <algorithm>

#include "client/services/singbox/node_source_config.h"
#include "client/services/singbox/protocols/xboard_helpers.h"
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/text_forms.h"

namespace client {

using json = nlohmann::ordered_json;
using P = ProtoUtils;

std::optional<NodeRecord> Hysteria2::parseUri(std::string_view link) {
  try {
    auto uri = P::readUriLink(link);
    if (!uri) return std::nullopt;
    NodeOptions raw(6);
    raw.add("password", std::move(uri->user));
    if (auto* sni = uri->find("sni")) {
      // Trimmed before the emptiness test, so an sni of blanks counts as missing. The result is a
      // view, hence the copy into a string when it is added.
      auto trimmed = trimText(*sni);
      if (!trimmed.empty()) raw.add("sni", std::string(trimmed));
    }
    auto* insecure = uri->find("insecure");
    raw.add("insecure", insecure && (*insecure == "1" || *insecure == "true"));
    // An empty obfs is treated as absent. The test comes before takeText, while the value is still
    // in the parsed link.
    if (auto* obfs = uri->find("obfs"); obfs && !obfs->empty()) raw.addText("obfs", uri->takeText("obfs"));
    raw.addText("obfs_password", uri->takeText("obfs-password"));
    if (auto* mport = uri->find("mport")) {
      auto trimmed = std::string(trimText(*mport));
      // Hop ranges the core refuses (an end outside the port numbers, a reversed range) leave
      // the node out when the configuration is written, with a warning that names it.
      if (!trimmed.empty()) raw.add("mport", std::move(trimmed));
    }
    return NodeRecord::make("hysteria2", std::move(uri->name), std::move(uri->address), uri->port, std::nullopt,
                       std::move(raw));
  } catch (...) {
    // A throw anywhere above means the same to the caller as an unreadable link: no node.
    return std::nullopt;
  }
}

// Splits on commas and reads each trimmed piece as a pair. "443, 20000-30000" gives (443, 443) and
// (20000, 30000); empty pieces and pieces with an end that isn't a number are skipped. The order
// of the two ends isn't looked at, so "30000-20000" comes out as (30000, 20000).
std::vector<std::pair<std::int64_t, std::int64_t>> Hysteria2::_portRanges(const std::string& text) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  std::string_view rest = text;
  while (true) {
    auto comma = rest.find(',');
    auto piece = trimText(rest.substr(0, comma));
    if (!piece.empty()) {
      // Plain scans: find_first_of and find_last_of ask memchr about their set at every byte.
      auto separator = [](char c) { return c == '-' || c == ':'; };
      auto firstEnd = static_cast<std::size_t>(std::find_if(piece.begin(), piece.end(), separator) - piece.begin());
      auto fromEnd = std::find_if(piece.rbegin(), piece.rend(), separator);
      // A reverse iterator's distance to rend() is one more than the index it stands on: for
      // "20000-30000" it is 6, so the separator is at 5.
      auto lastStart = fromEnd == piece.rend() ? std::string_view::npos
                                               : static_cast<std::size_t>(piece.rend() - fromEnd) - 1;
      // The first number ends at the first separator and the last begins after the last one, so
      // "1-2-3" reads as 1 to 3. Without a separator firstEnd is the piece's length and both reads
      // take the whole piece.
      auto first = parseDecimalInt(piece.substr(0, firstEnd));
      auto last = parseDecimalInt(lastStart == std::string_view::npos ? piece
                                                                      : piece.substr(lastStart + 1));
      if (first && last) ranges.emplace_back(*first, *last);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return ranges;
}

// A single port becomes a range of one, "443:443". A JSON null is read as an empty text and gives
// an empty list.
std::vector<std::string> Hysteria2::serverPortRanges(const json& value) {
  std::vector<std::string> out;
  for (auto [first, last] : _portRanges(value.is_null() ? std::string() : json_text::text(value)))
    out.push_back(std::to_string(first) + ":" + std::to_string(last));
  return out;
}

namespace {

// A panel's hysteria port: a number, a text ("443", "20000-30000,40000") or a list of ports,
// read as its ports joined by ",".
std::string portText(const PanelServerRecord& record) {
  const json* port = P::member(record, "port");
  if (!port || !port->is_array()) return P::recordPort(record);
  std::string joined;
  for (const auto& item : *port) joined += (joined.empty() ? "" : ",") + json_text::text(item);
  return joined;
}

// The link's own port, the first of the list, and whether the text names more than one.
struct LinkPort {
  std::string first;
  bool hopping = false;
};

// "20000-30000,40000" gives port "20000" with hopping set; "443" gives "443" without it. A comma
// or a dash in the first entry is enough to set hopping.
LinkPort linkPort(const std::string& text) {
  auto comma = text.find(',');
  std::string first = text.substr(0, comma);
  bool hopping = comma != std::string::npos || first.find('-') != std::string::npos;
  return {first.substr(0, first.find('-')), hopping};
}

}  // namespace

std::optional<std::string> Hysteria2::buildUri(const std::string& uuid,
                                               const PanelServerRecord& record) {
  if (NodeSourceConfig::xboardRecords()) return _buildUriXboard(uuid, record);
  return _buildUriV2Board(uuid, record);
}

std::optional<std::string> Hysteria2::_buildUriV2Board(const std::string& uuid,
                                                       const PanelServerRecord& record) {
  // A record typed "hysteria", in any letter case, gets a link only when its version is a readable
  // number other than 1. Other types aren't asked for a version.
  if (asciiLower(P::text(record, "type")) == "hysteria") {
    auto version = parseDecimalInt(P::text(record, "version"));
    if (!version || *version == 1) return std::nullopt;
  }
  json tls = P::nestedMap(record, {"tls_settings", "tlsSettings"}).value_or(json::object());
  const std::string ports = portText(record);
  const auto [first, hopping] = linkPort(ports);

  auto insecureValue =
      P::coalesce({P::member(record, "insecure"), P::member(tls, "allow_insecure")}, 0);
  // Panels may send a boolean or a 1; both end as "1" in the link, and everything else as "0".
  bool insecure = (insecureValue.is_boolean() && insecureValue.get<bool>()) ||
                  json_text::text(insecureValue) == "1";
  auto sni = json_text::text(
      P::coalesce({P::member(record, "server_name"), P::member(tls, "server_name")}, ""));

  std::string link = "hysteria2://" + P::encodeComponent(uuid) + "@" + P::recordHost(record) +
                     ":" + first + "/?insecure=" + (insecure ? "1" : "0") +
                     "&sni=" + P::encodeComponent(sni);
  auto obfs = P::text(record, "obfs");
  // The two obfs parameters are written together or not at all: a type without a password member
  // adds neither.
  if (!obfs.empty() && P::member(record, "obfs_password")) {
    link += "&obfs=" + P::encodeComponent(obfs) +
            "&obfs-password=" + P::encodeComponent(P::text(record, "obfs_password"));
  }
  // The record's own mport is preferred, with the full port text as the fallback. Neither is
  // written when the port field names a single port.
  if (hopping) link += "&mport=" + P::encodeComponent(P::text(record, "mport", ports));
  return link + "#" + P::recordName(record);
}

std::string Hysteria2::_buildUriXboard(const std::string& uuid, const PanelServerRecord& record) {
  auto settings = XboardHelpers::settings(record);
  auto& tls = P::object(settings, "tls");
  auto& obfs = P::object(settings, "obfs");
  json query = json::object();
  if (auto* sni = P::member(tls, "server_name")) query["sni"] = *sni;
  query["insecure"] = P::isTrueOrOne(P::member(tls, "allow_insecure")) ? "1" : "0";
  if (P::isTrueOrOne(P::member(obfs, "open"))) {
    // The obfs type is fixed in this format; the record supplies only the open switch and the
    // password.
    query["obfs"] = "salamander";
    if (auto* password = P::member(obfs, "password")) query["obfs-password"] = *password;
  }
  // A port list or range in `port` itself gives its first port to the link and the whole to
  // the hops, unless `ports` names them.
  const std::string portList = portText(record);
  const LinkPort port = linkPort(portList);
  // A non-empty ports field wins even when the port field is a single number, so hopping can be on
  // while port.hopping is false. The address part of the link still uses port.first.
  if (auto* ports = P::member(record, "ports"); ports && !json_text::text(*ports).empty()) {
    query["mport"] = *ports;
  } else if (port.hopping) {
    query["mport"] = portList;
  }
  return "hysteria2://" + P::encodeComponent(XboardHelpers::credential(uuid, record)) + "@" +
         P::recordHost(record) + ":" + port.first + "?" + P::buildQuery(query) + "#" + P::recordName(record);
}

}  // namespace client
