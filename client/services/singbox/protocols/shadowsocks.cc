#include "client/services/singbox/protocols/shadowsocks.h"

#include "client/services/crypto_helper.h"
#include "client/services/singbox/node_source_config.h"
#include "client/services/singbox/protocols/lenient_uri.h"
#include "client/services/singbox/protocols/xboard_helpers.h"
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/text_forms.h"

namespace client {

using json = nlohmann::ordered_json;
using P = ProtoUtils;

namespace {

std::string md5Hex(std::string_view data) { return digestHex(G_CHECKSUM_MD5, data); }

// Cipher and password are base64-encoded together, so a ":" or "@" in the password can't be
// mistaken for a separator of the link.
std::string ssLink(const std::string& cipher, const std::string& password,
                   const PanelServerRecord& record, const char* pluginLead,
                   const std::string& plugin) {
  std::string link = "ss://" + P::base64UrlNoPad(cipher + ":" + password) + "@" +
                     P::recordHost(record) + ":" + P::recordPort(record);
  // The plug-in text is encoded whole, so that a host or path holding "&", "#", "+" or "%"
  // reads back as the panel sent it.
  if (!plugin.empty()) link += pluginLead + P::encodeComponent(plugin);
  return link + "#" + P::recordName(record);
}

}  // namespace

std::optional<NodeRecord> Shadowsocks::parseUri(std::string_view link) {
  // An exception thrown anywhere below gives the same empty result as a malformed link.
  try {
    if (!isValidUtf8(link) || link.substr(0, 5) != "ss://") return std::nullopt;
    std::string_view rest = link.substr(5);
    // The name is cut off before the other splits, so a "?" or "@" inside it can't be taken for
    // the start of the query or the server part.
    std::string_view head = rest.substr(0, rest.find('#'));
    std::string_view main = head.substr(0, head.find('?'));

    std::string credentials;
    // The server part is read as the authority of a link of its own.
    std::string serverLink = "ss://dummy@";
    // Splitting at the last "@" lets a plainly written password contain one.
    if (auto at = main.rfind('@'); at != std::string_view::npos) {
      auto credentialPart = main.substr(0, at);
      serverLink.append(main.substr(at + 1));
      // Neither base64 alphabet has a colon, so a ":" means the credentials are written plainly.
      if (credentialPart.find(':') != std::string_view::npos) {
        credentials = P::decodeUserInfo(credentialPart);
      } else {
        // Base64 user information is taken as decoded: percent-decoding it again would change
        // a password holding "%" and make this form differ from the other two.
        credentials = P::decodeBase64Flex(credentialPart).value_or("");
      }
    } else {
      // Without "@" the whole body is base64 of "method:password@host:port".
      auto decoded = P::decodeBase64Flex(main);
      if (!decoded) return std::nullopt;
      auto at2 = decoded->rfind('@');
      if (at2 == std::string::npos) return std::nullopt;
      credentials = decoded->substr(0, at2);
      serverLink.append(*decoded, at2 + 1);
    }

    // Only the first colon separates, because the password may hold more: "m:k1:k2" gives method
    // "m" and password "k1:k2", the two-key shape derivePassword produces.
    auto colon = credentials.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string method = credentials.substr(0, colon);
    std::string password = credentials.substr(colon + 1);

    // uri->host is a view into serverLink, which must stay unchanged until the record is made. A
    // trailing "/", as left by the "/?plugin=" form, is split off as the path.
    auto uri = LenientUri::parse(serverLink);
    if (!uri || uri->host.empty()) return std::nullopt;
    int port = uri->port.value_or(8388);

    std::optional<std::string> plugin;
    std::optional<std::string> pluginOpts;
    auto q = head.find('?');
    // Strict, unlike readUriLink: one bad escape in the query or in the name below rejects the
    // whole link.
    auto params = LenientUri::queryParameters(
        q == std::string_view::npos ? std::string_view() : head.substr(q + 1),
        LenientUri::Escapes::strict);
    if (!params) return std::nullopt;
    if (const auto* given = params->find("plugin")) {
      // "obfs-local;obfs=http;obfs-host=a" splits into "obfs-local" and "obfs=http;obfs-host=a".
      // Without a ";" the options stay unset.
      auto semi = given->find(';');
      plugin = given->substr(0, semi);
      if (semi != std::string::npos) pluginOpts = given->substr(semi + 1);
    }

    std::string name;
    if (auto hash = link.rfind('#'); hash != std::string_view::npos) {
      auto decoded = LenientUri::decode(link.substr(hash + 1), LenientUri::Escapes::strict);
      if (!decoded) return std::nullopt;
      name = std::move(*decoded);
    }

    NodeOptions raw(4);
    raw.add("method", std::move(method));
    raw.add("password", std::move(password));
    raw.addText("plugin", std::move(plugin));
    raw.addText("plugin_opts", std::move(pluginOpts));
    return NodeRecord::make("shadowsocks", std::move(name), std::string(uri->host), port, std::nullopt, std::move(raw));
  } catch (...) {
    return std::nullopt;
  }
}

// Ciphers outside the 2022-blake3 family use the uuid itself. The others join a server key,
// derived from the creation time, and a user key, cut from the uuid.
std::string Shadowsocks::derivePassword(const std::string& cipher, const std::string& uuid,
                                        const json& createdAt) {
  if (uuid.empty()) return "";
  if (cipher.find("2022-blake3") == std::string::npos) return uuid;
  std::size_t n = cipher == "2022-blake3-aes-128-gcm" ? 16 : 32;
  // The hex digits are encoded as text, not as the bytes they stand for. MD5 gives 32 digits,
  // enough for either n; with n = 16 the server key is 24 base64 characters.
  auto digest = md5Hex(createdAt.is_null() ? std::string() : json_text::text(createdAt));
  auto serverKey = P::base64(digest.substr(0, n));
  auto userKey = P::base64(std::string(utf8Prefix(uuid, n)));
  return serverKey + ":" + userKey;
}

// The record itself is not examined, so its layout must match the current setting.
std::string Shadowsocks::buildUri(const std::string& uuid, const PanelServerRecord& record) {
  return NodeSourceConfig::xboardRecords() ? _buildUriXboard(uuid, record)
                                           : _buildUriV2Board(uuid, record);
}

std::string Shadowsocks::_buildUriV2Board(const std::string& uuid,
                                          const PanelServerRecord& record) {
  auto cipher = P::text(record, "cipher", "aes-256-gcm");
  auto createdAt = P::coalesce({P::member(record, "created_at")}, nullptr);
  auto password = derivePassword(cipher, uuid, createdAt);
  std::string plugin;
  // Tested before the network, so a record with both set to "http" takes its host and path from
  // the obfs fields.
  if (P::text(record, "obfs") == "http") {
    // Stock V2Board keeps the host and path in "obfs_settings"; the flat members win when sent.
    const auto& nested = P::object(record, "obfs_settings");
    auto obfsText = [&](const char* flat, const char* inNested) {
      return P::member(record, flat) ? P::text(record, flat) : P::text(nested, inNested);
    };
    plugin = "obfs-local;obfs=http;obfs-host=" + obfsText("obfs-host", "host") +
             ";path=" + obfsText("obfs-path", "path");
  } else if (P::text(record, "network") == "http") {
    json ns = P::nestedMap(record, {"network_settings", "networkSettings"}).value_or(json::object());
    auto host = P::text(ns, "Host");
    // Without a "Host" the plug-in text stays empty and ssLink writes no plug-in part.
    if (!host.empty())
      plugin = "obfs-local;obfs=tls;obfs-host=" + host + ";path=" + P::text(ns, "path", "/");
  }
  return ssLink(cipher, password, record, "?plugin=", plugin);
}

std::string Shadowsocks::_buildUriXboard(const std::string& uuid, const PanelServerRecord& record) {
  auto settings = XboardHelpers::settings(record);
  auto cipher = P::text(settings, "cipher", "aes-256-gcm");
  auto pluginName = P::text(settings, "plugin");
  auto pluginOpts = P::text(settings, "plugin_opts");
  std::string plugin;
  // Both parts are needed; a name without options is dropped. The ";" is where parseUri splits
  // them again.
  if (!pluginName.empty() && !pluginOpts.empty()) plugin = pluginName + ";" + pluginOpts;
  return ssLink(cipher, XboardHelpers::credential(uuid, record), record, "/?plugin=", plugin);
}

}  // namespace client
