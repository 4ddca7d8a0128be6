/*
 * Takes URI-form links apart into decoded text and writes panel JSON back out as link text.
 * Reading goes through readUriLink, which splits the link with LenientUri and then decodes each
 * piece on its own. Writing goes through buildQuery and buildUriString, which rest on the record
 * helpers and on the two encoders over percentEncode. The JSON accessors report absent and null
 * members alike, so builders can read loosely typed records without separate checks. No state is
 * shared between calls, apart from the parameters a UriLink gives away when takeText moves them
 * out.
 */
#include "client/services/singbox/protocols/proto_utils.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "client/services/base64.h"
#include "client/services/singbox/protocols/lenient_uri.h"
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/text_forms.h"

namespace client {

using json = nlohmann::ordered_json;

namespace {

// Works on bytes, not characters, so a multi-byte UTF-8 letter becomes one escape per byte: "é"
// (bytes C3 A9) gives "%C3%A9".
std::string percentEncode(std::string_view text, const char* keep, bool spaceAsPlus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // The zero test comes first because strchr also matches the terminator of keep, which would
    // let a NUL byte through unescaped.
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 (c != 0 && std::strchr(keep, c) != nullptr);
    if (plain) {
      out.push_back(ch);
    } else if (c == ' ' && spaceAsPlus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

json UriLink::param(std::string_view key) const {
  auto* value = find(key);
  return value ? json(*value) : json(nullptr);
}

// The pair stays in the list with a moved-from value, so a second read of the same key still finds
// it but can't rely on its text.
std::optional<std::string> UriLink::takeText(std::string_view key) {
  auto* value = params.find(key);
  return value ? std::optional<std::string>(std::move(*value)) : std::nullopt;
}

void UriLink::takeInto(NodeOptions& options, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) options.addText(key, takeText(key));
}

const std::string* UriLink::find(std::string_view key) const { return params.find(key); }

std::optional<std::string> ProtoUtils::decodeBase64Flex(std::string_view input) {
  auto decoded = base64DecodeEitherAlphabet(trimText(input));
  if (!decoded || !isValidUtf8(*decoded)) return std::nullopt;
  return decoded;
}

// All or nothing: in "a%20b%" the last "%" is a bad escape, so the whole text comes back as
// written, not as "a b%".
std::string ProtoUtils::decodeUserInfo(std::string_view text) {
  auto decoded = LenientUri::decode(text, LenientUri::Escapes::strict);
  return decoded ? std::move(*decoded) : std::string(text);
}

// Among integers only 1 is true, so 2 is false. Kinds not handled earlier are compared by their
// text, with "true" accepted in any letter case.
bool ProtoUtils::flag(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>() == 1;
  if (value.is_null()) return false;
  auto text = json_text::text(value);
  return text == "1" || asciiLower(text) == "true";
}

std::optional<UriLink> ProtoUtils::readUriLink(std::string_view link) {
  auto uri = LenientUri::parse(link);
  if (!uri || uri->host.empty()) return std::nullopt;
  UriLink out;
  out.address = uri->host;
  // The user information was read leniently, so a stray "%" stands for itself; text that
  // decodes to broken UTF-8 is kept as it was written.
  auto user = LenientUri::decode(uri->userInfo, LenientUri::Escapes::lenient);
  out.user = user ? std::move(*user) : std::string(uri->userInfo);
  // A link without "@" has empty user information and ends here too.
  if (out.user.empty()) return std::nullopt;
  // A link with no port, or with a bare ":" after the host, keeps the default of 443.
  if (uri->port) out.port = *uri->port;
  if (uri->fragment) {
    // A "+" in the name stays a plus, whereas queryParameters below turns it into a blank.
    auto name = LenientUri::decode(*uri->fragment, LenientUri::Escapes::lenient);
    if (!name) return std::nullopt;
    out.name = std::move(*name);
  }
  auto params = LenientUri::queryParameters(uri->query, LenientUri::Escapes::lenient);
  if (!params) return std::nullopt;
  out.params = std::move(*params);
  return out;
}

json ProtoUtils::objectWithRoom(std::size_t members) {
  // By its kind: json::object() builds the empty object from an empty list of members.
  json object(json::value_t::object);
  // ordered_json keeps its members in a vector, which is why there is room to reserve.
  object.get_ref<json::object_t&>().reserve(members);
  return object;
}

// The value must already be an object: a null one throws here, where operator[] would convert it.
// A key that is already present gets a second entry, and lookups stop at the first.
void ProtoUtils::addMember(json& object, std::string_view key, json value) {
  // The key is made in its place: a short one moved there would be copied a second time.
  object.get_ref<json::object_t&>().emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                                 std::forward_as_tuple(std::move(value)));
}

// Null and empty values are left out, which lets configureNetworkSettings store "" for a missing
// setting. For example {"a":"x y","b":"","d":"1"} gives "a=x+y&d=1".
std::string ProtoUtils::buildQuery(const json& query) {
  std::string out;
  if (!query.is_object()) return out;
  for (const auto& [key, value] : query.items()) {
    if (value.is_null()) continue;
    auto text = json_text::text(value);
    if (text.empty()) continue;
    if (!out.empty()) out.push_back('&');
    out += encodeForm(key);
    out.push_back('=');
    out += encodeForm(text);
  }
  return out;
}

// Two different colon positions mark an IPv6 literal: "2001:db8::1" gains brackets so that the
// port can follow it, while "host:80" and names without a colon stay as they are.
std::string ProtoUtils::formatHost(const std::string& host) {
  if (!host.empty() && host[0] != '[' && host.find(':') != host.rfind(':')) {
    return "[" + host + "]";
  }
  return host;
}

// A name whose value is not an object doesn't end the search; the next name is tried. The result
// is a copy, independent of the record.
std::optional<json> ProtoUtils::nestedMap(const PanelServerRecord& record,
                                          std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto* value = member(record, name);
    if (value && value->is_object()) return *value;
  }
  return std::nullopt;
}

// Adds transport parameters to the query in place, replacing any of the same name. A network that
// no branch handles leaves the query untouched.
void ProtoUtils::configureNetworkSettings(const PanelServerRecord& record, json& query) {
  auto* networkValue = member(record, "network");
  if (!networkValue) return;
  auto network = json_text::text(*networkValue);
  json ns = nestedMap(record, {"network_settings", "networkSettings"}).value_or(json::object());
  auto valueOr = [](const json& obj, const char* key) {
    auto* v = member(obj, key);
    return v ? *v : json("");
  };
  // The tcp header holds lists, of which the link carries one entry: ["/a","/b"] gives "/a". A
  // missing, empty or non-list value gives "".
  auto firstOf = [](const json* list) {
    return list && list->is_array() && !list->empty() ? (*list)[0] : json("");
  };
  if (network == "tcp") {
    auto& header = object(ns, "header");
    auto* type = member(header, "type");
    auto* request = member(header, "request");
    if (type && *type == "http" && request && request->is_object()) {
      query["path"] = firstOf(member(*request, "path"));
      auto* headers = member(*request, "headers");
      if (headers && headers->is_object()) query["host"] = firstOf(member(*headers, "Host"));
    }
  } else if (network == "ws") {
    query["path"] = valueOr(ns, "path");
    auto* headers = member(ns, "headers");
    if (headers && headers->is_object()) query["host"] = valueOr(*headers, "Host");
  } else if (network == "grpc") {
    query["serviceName"] = valueOr(ns, "serviceName");
  } else if (network == "httpupgrade" || network == "xhttp") {
    query["path"] = valueOr(ns, "path");
    query["host"] = valueOr(ns, "host");
  }
}

// The name is percent-encoded by recordName, so a "#" or blank in it can't break the link. The "?"
// is written even when the query is empty.
std::string ProtoUtils::buildUriString(const std::string& uuid, const PanelServerRecord& record,
                                       const json& query) {
  return "vless://" + encodeComponent(uuid) + "@" + recordHost(record) + ":" + recordPort(record) +
         "?" + buildQuery(query) + "#" + recordName(record);
}

std::string ProtoUtils::encodeComponent(std::string_view text) {
  return percentEncode(text, "-_.!~*'()", false);
}

std::string ProtoUtils::encodeForm(std::string_view text) {
  return percentEncode(text, "-._~", true);
}

std::string ProtoUtils::base64(std::string_view bytes) { return base64Encode(bytes); }

// Rewrites the standard alphabet: bytes FB FF encode to "+/8=" and come out as "-_8".
std::string ProtoUtils::base64UrlNoPad(std::string_view bytes) {
  auto text = base64(bytes);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '=') continue;
    out.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
  }
  return out;
}

const json* ProtoUtils::member(const json& object, const char* key) {
  return json_text::member(object, key);
}

// The reference points into parent or at the shared empty object, so parent must outlive it; a
// temporary parent would leave it dangling.
const json& ProtoUtils::object(const json& parent, const char* key) {
  static const json kEmpty = json::object();
  auto* value = member(parent, key);
  return value && value->is_object() ? *value : kEmpty;
}

std::string ProtoUtils::text(const json& object, const char* key, std::string_view fallback) {
  return json_text::text(object, key, fallback);
}

// Only null pointers are skipped. A pointer to a JSON null would be returned, so pass results of
// member(), which reports null members as absent.
json ProtoUtils::coalesce(std::initializer_list<const json*> values, json fallback) {
  for (const json* value : values) {
    if (value) return *value;
  }
  return fallback;
}

// Stricter than flag(): the texts "1" and "true" are false here.
bool ProtoUtils::isTrueOrOne(const json* value) {
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() == 1.0;
  return false;
}

std::int64_t ProtoUtils::level(const json* value, std::int64_t fallback) {
  if (!value) return fallback;
  // Must come before the integer test, which is also true for unsigned numbers: a value above the
  // signed maximum would otherwise wrap to a negative one.
  if (value->is_number_unsigned()) {
    auto u = value->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(u)
               : fallback;
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    // Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. The negated range test also sends
    // NaN to the fallback.
    double d = std::trunc(value->get<double>());
    // Out-of-range doubles cannot be converted; no real level is that large anyway.
    if (!(d > -1e15 && d < 1e15)) return fallback;
    return static_cast<std::int64_t>(d);
  }
  return parseDecimalInt(json_text::text(*value)).value_or(fallback);
}

std::string ProtoUtils::recordHost(const PanelServerRecord& record) {
  return formatHost(text(record, "host"));
}

std::string ProtoUtils::recordPort(const PanelServerRecord& record) {
  return text(record, "port");
}

std::string ProtoUtils::recordName(const PanelServerRecord& record) {
  return encodeComponent(text(record, "name"));
}

}  // namespace client
