/*
 * Files the members of one JSON outbound into a fixed table of slots and then judges them, giving
 * back the first problem found as a text. Values come in as a stream of begin, key, value and end
 * calls, which copy() makes from a parsed tree; a stack of frames tells _arrive() what the object
 * or list being read means. Nothing is refused while reading: wrong kinds are only noted, and
 * _judge() looks at them afterwards in a set order. A refusal is thrown from whichever check meets
 * it and caught in problem(). One object holds one outbound, so clear() must come before the next.
 */
#include "client/services/singbox/outbound_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include <gio/gio.h>

#include "client/services/singbox/text_forms.h"
#include "platform/glib/handles.h"

namespace client {

namespace {

using Json = nlohmann::ordered_json;

// The core's tables.
constexpr std::array<std::string_view, 16> kFingerprints{
    "", "chrome", "firefox", "edge", "safari", "360", "qq", "ios", "android", "random", "randomized",
    "chrome_psk", "chrome_psk_shuffle", "chrome_padding_psk_shuffle", "chrome_pq", "chrome_pq_psk"};
constexpr std::array<std::string_view, 2> kFlows{"", "xtls-rprx-vision"};
constexpr std::array<std::string_view, 3> kPacketEncodings{"", "packetaddr", "xudp"};
// Has no "" entry, so _judge() asks for the member's presence first: a missing security passes, an
// empty one is refused.
constexpr std::array<std::string_view, 6> kVmessSecurity{"auto", "none", "zero", "aes-128-gcm", "chacha20-poly1305",
                                                         "aes-128-ctr"};
// The methods starting with "2022-" also have their keys measured in shadowsocksKeyProblem(); a
// new one with another key length needs a change there too.
constexpr std::array<std::string_view, 17> kShadowsocksMethods{
    "none", "aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305", "xchacha20-ietf-poly1305",
    "2022-blake3-aes-128-gcm", "2022-blake3-aes-256-gcm", "2022-blake3-chacha20-poly1305", "aes-128-ctr",
    "aes-192-ctr", "aes-256-ctr", "aes-128-cfb", "aes-192-cfb", "aes-256-cfb", "rc4-md5", "chacha20-ietf"};
constexpr std::array<std::string_view, 3> kPlugins{"", "obfs-local", "v2ray-plugin"};
// Without a "" entry, an obfs object that names no type is refused.
constexpr std::array<std::string_view, 1> kObfsTypes{"salamander"};
constexpr std::array<std::string_view, 3> kSocksVersions{"4", "4a", "5"};

// Compares exactly, case included. An absent member reads as "", so a table that lists "" makes
// its member optional.
template <std::size_t N>
bool oneOf(std::string_view value, const std::array<std::string_view, N>& allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Every locale has these classes alike.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61) and leaves lower case alone. Bytes from 0x80
// up keep their high bit and so land above 'z'.
bool isAsciiAlnum(unsigned char c) { return isDigit(static_cast<char>(c)) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Decoded length of base64 text (URL-safe when asked; padded or not), or none.
std::optional<std::size_t> base64Length(std::string_view text, bool urlSafe) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    bool alphabet = std::isalnum(static_cast<unsigned char>(c)) || c == '=' ||
                    (urlSafe ? c == '-' || c == '_' : c == '+' || c == '/');
    if (!alphabet) return std::nullopt;
  }
  // For text made only of "=", the search gives npos and the subtraction wraps round to the full
  // size: "==" counts as padding 2 and then fails the multiple-of-four rule.
  std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
  // The first "=" must begin the closing run, so "ab=c" is refused. Text without any gives npos
  // here, which is never smaller.
  if (padding > 2 || text.find('=') < text.size() - padding) return std::nullopt;
  if (padding && text.size() % 4) return std::nullopt;
  std::size_t body = text.size() - padding;
  // A single left-over character carries 6 bits, too few for a byte.
  if (body % 4 == 1) return std::nullopt;
  // Rounds down, dropping the spare bits of the last character: 22 characters give 16 bytes, 43
  // give 32.
  return body * 3 / 4;
}

// Takes the dashed form of 36 characters or the same 32 hex digits without dashes; no braces or
// prefix.
bool isUuid(std::string_view text) {
  if (text.size() == 36) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? text[i] != '-' : !isHex(text[i])) return false;
    }
    return true;
  }
  return text.size() == 32 && std::all_of(text.begin(), text.end(), isHex);
}

// Both ends are needed and count as part of the range: "443:443" passes, "443" and "500:400" do
// not. A second colon ends up in the last number and fails there as a non-digit.
bool isPortRange(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  auto number = [](std::string_view digits) -> std::optional<long> {
    // Digits only and at most five of them, so std::stol can neither throw nor overflow; the
    // largest value it sees is 99999, which the range test below turns down.
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), isDigit))
      return std::nullopt;
    return std::stol(std::string(digits));
  };
  auto first = number(text.substr(0, colon));
  auto last = number(text.substr(colon + 1));
  return first && last && *first >= 1 && *first <= *last && *last <= 65535;
}

// Thrown by the checks and caught in OutboundValues::problem(). It does not derive from
// std::exception, so a handler for that would miss it.
struct Refused {
  std::string reason;
};

// Being noreturn, it lets a check go on below the call as if the condition held, with no else
// branch.
[[noreturn]] void refuse(std::string reason) { throw Refused{std::move(reason)}; }

std::string operator+(const char* lead, std::string_view value) { return std::string(lead).append(value); }

// What is wrong with the key of a 2022 method (never the key itself), or none.
std::optional<std::string> shadowsocksKeyProblem(std::string_view method, std::string_view password) {
  if (method.substr(0, 5) != "2022-") {
    // The other methods have no fixed key length here; only a missing password is a problem, and
    // "none" needs no password.
    if (method != "none" && password.empty()) return "missing password";
    return std::nullopt;
  }
  // The caller has already checked the method against kShadowsocksMethods, so the else case covers
  // just the two 2022 methods with 32-byte keys.
  const std::size_t keyLength = method == "2022-blake3-aes-128-gcm" ? 16 : 32;
  // Several keys joined by ":" (identity keys first); each must decode to the key length.
  while (true) {
    auto cut = password.find(':');
    // When no colon is left, cut is npos and the whole rest is taken. An empty piece has no
    // length, so an empty password or a trailing ":" is reported as illegal base64.
    auto length = base64Length(password.substr(0, cut), false);
    if (!length) return "decode psk: illegal base64 data";
    if (*length != keyLength) return "bad key: need " + std::to_string(keyLength) + " bytes";
    if (cut == std::string_view::npos) return std::nullopt;
    password.remove_prefix(cut + 1);
  }
}

using Slot = OutboundValues::Slot;

// Slot::none doubles as the number of slots. It must stay behind all real slots and must never
// index _values or kNames.
constexpr std::size_t kSlots = static_cast<std::size_t>(Slot::none);

// Each slot's member as the core's messages name it: the objects it lies in, then its key.
constexpr std::array<std::string_view, kSlots> kNames{
    "type", "tag", "domain_resolver", "server", "server_ports", "server_port", "password", "uuid", "flow",
    "packet_encoding", "alter_id", "security", "method", "plugin", "plugin_opts", "username", "version", "tls",
    "transport", "obfs",
    "tls.enabled", "tls.server_name", "tls.insecure", "tls.alpn", "tls.utls", "tls.reality",
    "tls.utls.enabled", "tls.utls.fingerprint",
    "tls.reality.enabled", "tls.reality.public_key", "tls.reality.short_id",
    "transport.type", "transport.path", "transport.service_name", "transport.host", "transport.headers",
    "obfs.type", "obfs.password"};

// An array given too few names fills up with empty ones at the end, which this catches. It does
// not catch a wrong order: kNames must follow the order of the Slot enumerators.
static_assert(!kNames.back().empty(), "a name for every slot");

// A name without a dot gives npos, and npos + 1 is 0, so the whole name is the key.
// "tls.utls.fingerprint" gives "fingerprint".
constexpr std::string_view keyOf(std::string_view name) { return name.substr(name.rfind('.') + 1); }

constexpr std::size_t at(Slot slot) { return static_cast<std::size_t>(slot); }

// The object each slot's member lies in: the outbound itself (Slot::none) or a member object.
constexpr Slot objectOf(std::size_t slot) {
  // Rests on the enumerators being grouped by object, each group starting at the slot named here.
  // "tls.utls" itself comes before utlsEnabled and so lies in tls, while "tls.utls.fingerprint"
  // lies in utls. A new slot has to go inside its object's group.
  if (slot < at(Slot::tlsEnabled)) return Slot::none;
  if (slot < at(Slot::utlsEnabled)) return Slot::tls;
  if (slot < at(Slot::realityEnabled)) return Slot::utls;
  if (slot < at(Slot::transportType)) return Slot::reality;
  if (slot < at(Slot::obfsType)) return Slot::transport;
  return Slot::obfs;
}

// Each member is found by a hash of its object, its key's length and the key's first and last
// bytes: a bucket of at most two slots.
constexpr std::size_t kBuckets = 64;
// Marks an unused place in a bucket. Slot numbers are stored in the same byte, so they must stay
// below it.
constexpr std::uint8_t kNoSlot = 0xFF;

// The object is part of the sum because keys such as "enabled" occur in several objects. For "tag"
// in the outbound itself, with Slot::none being 38: 3 * 7 + 116 * 3 + 103 + 38 * 5 = 662, and 662
// % 64 is bucket 22. An empty key has no first byte to read and goes to bucket 0, where the
// comparison in slotOf() turns it down.
constexpr std::size_t bucketOf(Slot object, std::string_view key) {
  if (key.empty()) return 0;
  const auto byte = [&key](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(key[i])); };
  return (key.size() * 7 + byte(0) * 3 + byte(key.size() - 1) + at(object) * 5) % kBuckets;
}

struct SlotTable {
  std::array<std::string_view, kSlots> key{};
  std::array<std::array<std::uint8_t, 2>, kBuckets> bucket{};
  bool fits = true;
};

// Built at compile time, so a look-up costs no set-up when the program starts.
constexpr SlotTable kTable = [] {
  SlotTable table;
  for (auto& bucket : table.bucket) bucket.fill(kNoSlot);
  for (std::size_t i = 0; i < kSlots; ++i) {
    table.key[i] = keyOf(kNames[i]);
    auto& bucket = table.bucket[bucketOf(objectOf(i), table.key[i])];
    if (bucket[0] == kNoSlot) {
      bucket[0] = static_cast<std::uint8_t>(i);
    } else if (bucket[1] == kNoSlot) {
      bucket[1] = static_cast<std::uint8_t>(i);
    } else {
      // A third slot in one bucket has no place and stops the build at the assertion below. If a
      // new slot does this, the factors in bucketOf() or kBuckets have to change.
      table.fits = false;
    }
  }
  return table;
}();
static_assert(kTable.fits, "at most two slots a bucket");

// The hash only narrows the search; object and key are both compared before a slot is given.
// Slot::none as the argument means the outbound itself, but as the result it means a key that is
// not known, which _member() skips.
Slot slotOf(Slot object, std::string_view key) {
  for (std::uint8_t i : kTable.bucket[bucketOf(object, key)]) {
    if (i != kNoSlot && objectOf(i) == object && sameShortText(kTable.key[i], key)) return static_cast<Slot>(i);
  }
  return Slot::none;
}

// The objects whose members have slots of their own, to be kept in step with objectOf(). The
// transport headers are not among them because their keys are free names, handled by a role of
// their own.
bool hasMembers(Slot slot) {
  return slot == Slot::tls || slot == Slot::utls || slot == Slot::reality || slot == Slot::transport ||
         slot == Slot::obfs;
}

std::string name(Slot slot) { return std::string(kNames[at(slot)]); }

}  // namespace

// Texts, integers and flags keep their old contents, since they are read only when the kind says
// they were set. allTexts has to return to true because reading can only lower it.
void OutboundValues::clear() {
  for (auto& value : _values) {
    value.kind = Kind::absent;
    value.allTexts = true;
  }
  // Only the count goes back; the strings in _ranges stay and their memory is used again.
  _rangeCount = 0;
  _headerRefused = false;
  _frames.clear();
  _written = false;
  _isObject = false;
}

// Replays the tree depth first as the calls a streaming reader would make, with key() before each
// member's value. It does not clear what was read before.
void OutboundValues::copy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      beginObject();
      for (auto it = value.begin(); it != value.end(); ++it) {
        key(it.key());
        copy(it.value());
      }
      end();
      break;
    case Json::value_t::array:
      beginArray();
      for (const auto& item : value) copy(item);
      end();
      break;
    case Json::value_t::string:
      text(value.get_ref<const std::string&>());
      break;
    case Json::value_t::boolean:
      flag(value.get<bool>());
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      // An integer beyond int64 reads as the core's reader takes it: wrapped, and so refused.
      number(value.get<std::int64_t>());
      break;
    // A null counts as a missing member, except inside a list of texts, where it makes the list
    // wrong.
    case Json::value_t::null:
      _arrive(Kind::absent);
      break;
    // Floats end up here: they are present but of no kind a check accepts, so a server_port of
    // 443.0 is refused.
    default:
      _arrive(Kind::other);
      break;
  }
}

// Files one value by the role of the innermost open container. Each object or list pushes exactly
// one frame, even when its contents are ignored; otherwise the frames would fall out of step with
// the nesting.
void OutboundValues::_arrive(Kind kind, std::string_view text, std::int64_t integer, bool flag) {
  const bool container = kind == Kind::object || kind == Kind::array;
  if (_frames.empty()) {
    // The outbound itself.
    _written = true;
    // A list or a plain value at the top is still read through, and _judge() then reports that it
    // is not an object.
    _isObject = kind == Kind::object;
    if (container) _frames.push_back({_isObject ? Role::members : Role::ignored, Slot::none});
    return;
  }
  const Frame frame = _frames.back();
  switch (frame.role) {
    case Role::members:
      return _member(slotOf(frame.slot, _key), kind, text, integer, flag);
    case Role::items:
      if (kind != Kind::text) {
        // One wrong item spoils the list for good, wherever it stands.
        _values[at(frame.slot)].allTexts = false;
      } else if (frame.slot == Slot::serverPorts) {
        // _ranges grows only past the most ranges seen so far; earlier strings are overwritten in
        // place.
        if (_rangeCount == _ranges.size()) _ranges.emplace_back();
        _ranges[_rangeCount++].assign(text);
      }
      break;
    case Role::headers:
      // A header may be a text, a null or a list of texts. The name is kept so that a wrong item
      // in the list can be reported under it.
      if (kind == Kind::array) {
        _headerKey.assign(_key);
        _frames.push_back({Role::headerItems, Slot::none});
        return;
      }
      if (kind != Kind::absent && kind != Kind::text) _badHeader(_key);
      break;
    case Role::headerItems:
      if (kind != Kind::text) _badHeader(_headerKey);
      break;
    case Role::ignored:
      break;
  }
  // Reached by containers found where only texts belong, or inside something already ignored;
  // their contents are skipped.
  if (container) _frames.push_back({Role::ignored, Slot::none});
}

// Stores a value whatever its kind, so that the later check can name the mismatch. Of a repeated
// key the first value that is not null wins.
void OutboundValues::_member(Slot slot, Kind kind, std::string_view text, std::int64_t integer, bool flag) {
  const bool container = kind == Kind::object || kind == Kind::array;
  // An object keeps each key once; a null stays a missing member.
  if (slot == Slot::none || _present(slot) || kind == Kind::absent) {
    if (container) _frames.push_back({Role::ignored, Slot::none});
    return;
  }
  Value& value = _values[at(slot)];
  value.kind = kind;
  if (kind == Kind::text) value.text.assign(text);
  value.integer = integer;
  value.flag = flag;
  // An object in a slot meant for a text, such as "server": {}, keeps its kind for _text() to
  // refuse, while its members are ignored.
  if (kind == Kind::object) {
    _frames.push_back({hasMembers(slot) ? Role::members : slot == Slot::transportHeaders ? Role::headers : Role::ignored,
                       slot});
  } else if (kind == Kind::array) {
    _frames.push_back({Role::items, slot});
  }
}

void OutboundValues::_badHeader(std::string_view name) {
  // Only the first bad header is kept, as only one problem is reported.
  if (_headerRefused) return;
  _headerRefused = true;
  _refusedHeader.assign(name);
}

// An absent member and an empty text look the same to the caller; where the difference matters,
// _present() is asked as well. The view points into the slot and lasts only until the slot is
// written again.
std::string_view OutboundValues::_text(Slot slot) const {
  const Value& value = _value(slot);
  if (value.kind == Kind::absent) return {};
  if (value.kind != Kind::text) refuse(name(slot) + " is not a text");
  return value.text;
}

// A text or a list of texts.
void OutboundValues::_texts(Slot slot) const {
  const Value& value = _value(slot);
  const bool texts = value.kind == Kind::absent || value.kind == Kind::text || (value.kind == Kind::array && value.allTexts);
  if (!texts) refuse(name(slot) + " is not a text");
}

bool OutboundValues::_flag(Slot slot) const {
  const Value& value = _value(slot);
  if (value.kind == Kind::absent) return false;
  if (value.kind != Kind::flag) refuse(name(slot) + " is not true or false");
  return value.flag;
}

// False means absent. Any other kind is refused, so after true the object's member slots can be
// read.
bool OutboundValues::_object(Slot slot) const {
  const Value& value = _value(slot);
  if (value.kind == Kind::absent) return false;
  if (value.kind != Kind::object) refuse(name(slot) + " is not an object");
  return true;
}

void OutboundValues::_checkServer() const {
  std::string_view server = _text(Slot::server);
  if (server.empty()) refuse("missing server address");
  if (!OutboundCheck::isServerAddress(server)) refuse("invalid server address: " + server);
  // When server_ports is there it takes the place of server_port, which is then not looked at.
  if (_present(Slot::serverPorts)) {
    _texts(Slot::serverPorts);
    const Value& ports = _value(Slot::serverPorts);
    if (ports.kind == Kind::text && !isPortRange(ports.text)) refuse("invalid port range: " + ports.text);
    for (std::size_t i = 0; ports.kind == Kind::array && i < _rangeCount; ++i) {
      if (!isPortRange(_ranges[i])) refuse("invalid port range: " + _ranges[i]);
    }
    return;
  }
  const Value& port = _value(Slot::serverPort);
  // The port must be a JSON integer; the text "443" is refused.
  if (port.kind != Kind::integer || port.integer < 1 || port.integer > 65535) refuse("invalid server port");
}

void OutboundValues::_checkTls(bool required) const {
  // Missing TLS and TLS switched off are treated alike, and with either the remaining TLS members
  // are not checked at all.
  if (!_object(Slot::tls) || !_flag(Slot::tlsEnabled)) {
    if (required) refuse("TLS required");
    return;
  }
  // The results of these calls are dropped on purpose: they are made to refuse a member of the
  // wrong kind.
  _text(Slot::tlsServerName);
  _flag(Slot::tlsInsecure);
  _texts(Slot::tlsAlpn);
  bool utlsOn = false;
  if (_object(Slot::utls)) {
    utlsOn = _flag(Slot::utlsEnabled);
    std::string_view fingerprint = _text(Slot::utlsFingerprint);
    // An unknown fingerprint matters only while uTLS is on, but its kind is checked either way.
    if (utlsOn && !oneOf(fingerprint, kFingerprints)) refuse("unknown uTLS fingerprint: " + fingerprint);
  }
  if (_object(Slot::reality)) {
    if (!_flag(Slot::realityEnabled)) return;
    // utlsOn is settled above, which is why the uTLS object is checked before the reality one.
    if (!utlsOn) refuse("uTLS is required by reality client");
    std::string_view key = _text(Slot::realityPublicKey);
    // The key must be URL-safe base64 without padding: 43 characters decode to 32 bytes, and the
    // same key with a closing "=" is refused.
    auto keyLength = key.find('=') == std::string_view::npos ? base64Length(key, true) : std::nullopt;
    if (!keyLength || *keyLength != 32) refuse("decode public_key: invalid key");
    std::string_view id = _text(Slot::realityShortId);
    // At most 8 bytes, written as pairs of hex digits. An empty or missing id passes; "a1b" fails
    // for its odd length.
    if (id.size() > 16 || id.size() % 2 || !std::all_of(id.begin(), id.end(), isHex))
      refuse("decode short_id: invalid short id");
  }
}

void OutboundValues::_checkPath() const {
  std::string_view path = _text(Slot::transportPath);
  if (!path.empty() && path.front() != '/') refuse("transport path must begin with /: " + path);
}

void OutboundValues::_checkTransport() const {
  if (!_object(Slot::transport)) return;
  std::string_view type = _text(Slot::transportType);
  if (type == "ws") {
    _checkPath();
  } else if (type == "grpc") {
    _text(Slot::transportServiceName);
  } else if (type == "http") {
    // Here host may be a list of texts, while httpupgrade below takes a single text.
    _texts(Slot::transportHost);
    _checkPath();
  } else if (type == "httpupgrade") {
    _text(Slot::transportHost);
    _checkPath();
  } else {
    // A transport object without a type also ends here, with an empty type in the message.
    refuse("unknown transport type: " + type);
  }
  // Headers are checked for every transport type. The wrong one was noted while reading; _object()
  // comes first to refuse headers that are not an object.
  if (_object(Slot::transportHeaders) && _headerRefused)
    refuse("transport.headers." + _refusedHeader + " is not a text");
}

// The order of the checks decides which problem is reported when there are several: the server
// address comes before anything that depends on the type.
void OutboundValues::_judge() const {
  if (!_isObject) refuse("not an object");
  const std::string_view type = _text(Slot::type);
  _text(Slot::tag);
  _text(Slot::domainResolver);
  _checkServer();
  _text(Slot::password);
  if (type == "vless" || type == "vmess") {
    // A missing uuid reads as an empty text and is refused here as well.
    if (!isUuid(_text(Slot::uuid))) refuse("parse uuid: invalid UUID");
  }
  if (type == "vless") {
    std::string_view flow = _text(Slot::flow);
    if (!oneOf(flow, kFlows)) refuse("unsupported flow: " + flow);
    std::string_view encoding = _text(Slot::packetEncoding);
    if (!oneOf(encoding, kPacketEncodings)) refuse("unknown packet encoding: " + encoding);
    _checkTls(false);
    _checkTransport();
  } else if (type == "vmess") {
    const Value& alterId = _value(Slot::alterId);
    if (alterId.kind != Kind::absent &&
        (alterId.kind != Kind::integer || alterId.integer < 0 || alterId.integer > 2147483647))
      refuse("invalid alter_id");
    std::string_view security = _text(Slot::security);
    if (_present(Slot::security) && !oneOf(security, kVmessSecurity)) refuse("unknown security type: " + security);
    _checkTls(false);
    _checkTransport();
  } else if (type == "trojan" || type == "anytls") {
    if (type == "anytls" && _text(Slot::password).empty()) refuse("missing password");
    _checkTls(true);
    _checkTransport();
  } else if (type == "shadowsocks") {
    std::string_view method = _text(Slot::method);
    if (!oneOf(method, kShadowsocksMethods)) refuse("unknown method: " + method);
    // Comes after the method check because the method decides the key length.
    if (auto problem = shadowsocksKeyProblem(method, _text(Slot::password))) refuse(*problem);
    std::string_view plugin = _text(Slot::plugin);
    if (!oneOf(plugin, kPlugins)) refuse("plugin not found: " + plugin);
    _text(Slot::pluginOpts);
  } else if (type == "hysteria2") {
    if (_object(Slot::obfs)) {
      std::string_view obfsType = _text(Slot::obfsType);
      if (!oneOf(obfsType, kObfsTypes)) refuse("unknown obfs type: " + obfsType);
      _text(Slot::obfsPassword);
    }
    _checkTls(true);
  } else if (type == "socks" || type == "http") {
    // Both types share these checks, so a version given on an http outbound is held to the socks
    // table too.
    _text(Slot::username);
    std::string_view version = _text(Slot::version);
    if (_present(Slot::version) && !oneOf(version, kSocksVersions)) refuse("unknown socks version: " + version);
  } else {
    refuse("unknown outbound type: " + type);
  }
}

// None means no check refused the outbound. Other exceptions, such as running out of memory, pass
// through to the caller.
std::optional<std::string> OutboundValues::problem() const {
  try {
    _judge();
  } catch (const Refused& refused) {
    return refused.reason;
  }
  return std::nullopt;
}

std::optional<std::string> OutboundCheck::problem(const Json& outbound) {
  OutboundValues values;
  values.copy(outbound);
  return values.problem();
}

bool OutboundCheck::isServerAddress(std::string_view text) {
  // The limit counts bytes, not characters. A NUL is refused because the address parser below
  // takes a C string and would stop reading at it.
  if (text.empty() || text.size() > 253 || text.find('\0') != std::string_view::npos) return false;
  // A host name, or an IPv4 address, which reads as one too; else an IPv6 address.
  bool ascii = true;
  bool hostName = text.front() != '.' && text.find("..") == std::string_view::npos &&
                  std::all_of(text.begin(), text.end(), [&ascii](unsigned char c) {
                    ascii = ascii && c < 0x80;
                    return c >= 0x80 || isAsciiAlnum(c) || c == '-' || c == '.' || c == '_';
                  });
  // Bytes from 0x80 up were let through one by one, so a name that has them must still be valid
  // UTF-8 as a whole.
  if (hostName) return ascii || g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
  // A view need not end in a NUL, which the parser needs. It returns null for text that is no
  // address, and the Ref releases the object otherwise.
  const std::string copy(text);
  return glib::Ref<GInetAddress>(g_inet_address_new_from_string(copy.c_str())) != nullptr;
}

}  // namespace client
