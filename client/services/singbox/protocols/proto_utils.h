#pragma once
// What the six protocol classes share: reading a URI-form link into its parts, the lenient
// decoders, and the pieces that write a panel's server record as a link.
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "client/services/singbox/node_record.h"
#include "client/services/singbox/protocols/lenient_uri.h"

namespace client {

// One element of the panel's server list, in the panel's own field layout.
using PanelServerRecord = nlohmann::ordered_json;

// A URI-form node link (vless, trojan, hysteria2, anytls) taken apart and decoded.
struct UriLink {
  std::string address;
  int port = 443;
  std::string user;
  std::string name;
  QueryParameters params;

  // The decoded parameter as a JSON text, or null when the link has none of that name.
  nlohmann::ordered_json param(std::string_view key) const;
  // The decoded parameter moved out, or none when the link has none of that name: for a
  // parameter read only once.
  std::optional<std::string> takeText(std::string_view key);
  // Each parameter moved out into a member of the same name (null when absent), in the order
  // given.
  void takeInto(NodeOptions& options, std::initializer_list<std::string_view> keys);
  const std::string* find(std::string_view key) const;
};

class ProtoUtils {
 public:
  // Base64 in either alphabet, padding optional, decoded to a text that passes isValidUtf8.
  static std::optional<std::string> decodeBase64Flex(std::string_view text);
  static std::string decodeUserInfo(std::string_view text);
  static bool flag(const nlohmann::ordered_json& value);

  // None when the link is malformed, has no host or no user information, or its name does not
  // decode to UTF-8.
  static std::optional<UriLink> readUriLink(std::string_view link);

  // An empty object with room for that many members: growing one copies every member.
  static nlohmann::ordered_json objectWithRoom(std::size_t members);

  // Appends a member the object does not have yet, without looking for it first (what
  // operator[] does for every member it adds).
  static void addMember(nlohmann::ordered_json& object, std::string_view key, nlohmann::ordered_json value);

  static std::string buildQuery(const nlohmann::ordered_json& query);
  static std::string formatHost(const std::string& host);
  static std::optional<nlohmann::ordered_json> nestedMap(const PanelServerRecord& record,
                                                         std::initializer_list<const char*> names);
  static void configureNetworkSettings(const PanelServerRecord& record,
                                       nlohmann::ordered_json& query);
  static std::string buildUriString(const std::string& uuid, const PanelServerRecord& record,
                                    const nlohmann::ordered_json& query);

  // Every character but letters, digits and - _ . ! ~ * ' ( ) percent-encoded as UTF-8.
  static std::string encodeComponent(std::string_view text);
  // Form encoding: a blank becomes "+", all but letters, digits and - . _ ~ percent-encoded.
  static std::string encodeForm(std::string_view text);
  static std::string base64(std::string_view bytes);
  // URL-safe alphabet without "=" padding.
  static std::string base64UrlNoPad(std::string_view bytes);

  // The member of an object, or null when the value is no object or the member is absent or
  // null (the panels send null for fields they do not use).
  static const nlohmann::ordered_json* member(const nlohmann::ordered_json& object,
                                              const char* key);
  // The member when it is an object, else an empty object.
  static const nlohmann::ordered_json& object(const nlohmann::ordered_json& parent,
                                              const char* key);
  // The text of a member, or the fallback when it is absent.
  static std::string text(const nlohmann::ordered_json& object, const char* key,
                          std::string_view fallback = "");
  // The first value that is there, else the fallback.
  static nlohmann::ordered_json coalesce(std::initializer_list<const nlohmann::ordered_json*> values,
                                         nlohmann::ordered_json fallback);
  // True for the boolean true and the number 1.
  static bool isTrueOrOne(const nlohmann::ordered_json* value);
  // A number with its fraction dropped, else its text read as an integer, else the fallback.
  static std::int64_t level(const nlohmann::ordered_json* value, std::int64_t fallback);

  // The link pieces every builder uses: the bracketed host, the port text and the encoded name.
  static std::string recordHost(const PanelServerRecord& record);
  static std::string recordPort(const PanelServerRecord& record);
  static std::string recordName(const PanelServerRecord& record);
};

}  // namespace client
