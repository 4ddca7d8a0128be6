#include "client/services/singbox/protocols/vmess.h"

#include <array>

#include "client/services/singbox/node_source_config.h"
#include "client/services/singbox/protocols/xboard_helpers.h"
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/text_forms.h"
#include "platform/json/bounded_json.h"

namespace client {

using json = nlohmann::ordered_json;
using P = ProtoUtils;

namespace {

std::string vmessLink(const json& body) {
  return "vmess://" + P::base64(body.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The members both panel kinds write before the transport decides type, host and path.
json vmessBody(json name, std::string add, const PanelServerRecord& record, std::string id,
               const std::string& net) {
  json body = json::object();
  body["ps"] = std::move(name);
  body["add"] = std::move(add);
  body["port"] = P::recordPort(record);
  body["id"] = std::move(id);
  body["aid"] = "0";
  body["net"] = net;
  body["type"] = "none";
  body["host"] = "";
  body["path"] = "";
  return body;
}

const json* firstArrayElement(const json* list) {
  return list && list->is_array() && !list->empty() ? &(*list)[0] : nullptr;
}

bool vmessJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the flat body's tokens; every reader answers none where the text leaves the flat form.
class FlatBodyReader {
 public:
  explicit FlatBodyReader(std::string_view text) : _text(text) {}

  bool atEnd() {
    skipSpace();
    return _at == _text.size();
  }

  bool take(char c) {
    skipSpace();
    if (_at == _text.size() || _text[_at] != c) return false;
    ++_at;
    return true;
  }

  // A text without escapes or controls, without its quotes.
  std::optional<std::string_view> text() {
    skipSpace();
    if (_at == _text.size() || _text[_at] != '"') return std::nullopt;
    const std::size_t from = _at + 1;
    for (std::size_t i = from; i < _text.size(); ++i) {
      auto c = static_cast<unsigned char>(_text[i]);
      if (c == '"') {
        _at = i + 1;
        return _text.substr(from, i - from);
      }
      if (c == '\\' || c < 0x20) return std::nullopt;
    }
    return std::nullopt;
  }

  // A value as it stands in the text; made a JSON value only when it is read.
  struct Token {
    enum class Kind { text, number, yes, no, null };
    Kind kind = Kind::null;
    std::string_view text;
    std::uint64_t number = 0;

    json make() const {
      switch (kind) {
        case Kind::text: return json(text);
        case Kind::number: return json(number);
        case Kind::yes: return json(true);
        case Kind::no: return json(false);
        case Kind::null: break;
      }
      return json(nullptr);
    }
  };

  std::optional<Token> value() {
    skipSpace();
    if (_at == _text.size()) return std::nullopt;
    const char c = _text[_at];
    if (c == '"') {
      auto given = text();
      if (!given) return std::nullopt;
      return Token{Token::Kind::text, *given};
    }
    if (c >= '0' && c <= '9') return unsignedNumber();
    if (literal("true")) return Token{Token::Kind::yes};
    if (literal("false")) return Token{Token::Kind::no};
    if (literal("null")) return Token{Token::Kind::null};
    return std::nullopt;
  }

 private:
  void skipSpace() {
    while (_at < _text.size() && vmessJsonSpace(_text[_at])) ++_at;
  }

  // What may follow a value inside the object.
  bool delimiterAt(std::size_t at) const {
    return at < _text.size() && (vmessJsonSpace(_text[at]) || _text[at] == ',' || _text[at] == '}');
  }

  // Digits without a leading zero, few enough for any integer type: signs, fractions and
  // exponents are left to the full parse.
  std::optional<Token> unsignedNumber() {
    const std::size_t from = _at;
    std::uint64_t number = 0;
    std::size_t end = from;
    while (end < _text.size() && _text[end] >= '0' && _text[end] <= '9') {
      number = number * 10 + static_cast<std::uint64_t>(_text[end] - '0');
      ++end;
    }
    const std::size_t digits = end - from;
    if (digits > 18 || (digits > 1 && _text[from] == '0') || !delimiterAt(end)) return std::nullopt;
    _at = end;
    return Token{Token::Kind::number, {}, number};
  }

  bool literal(std::string_view word) {
    if (_text.compare(_at, word.size(), word) != 0 || !delimiterAt(_at + word.size())) return false;
    _at += word.size();
    return true;
  }

  std::string_view _text;
  std::size_t _at = 0;
};

// A body's members, read from its text by the flat reader or by the full parse. A flat member
// stays a view of the text until it is read, and only what the record takes is made a JSON
// value: the members it skips, and an object to hold them all, cost nothing.
class VmessBody {
 public:
  VmessBody() = default;
  VmessBody(const VmessBody&) = delete;
  VmessBody& operator=(const VmessBody&) = delete;
  ~VmessBody() { releaseFromLeaves(_parsed); }

  // False when the text leaves the flat form, or holds more members than a body keeps here;
  // readWhole reads it then.
  bool readFlat(std::string_view text) {
    VmessBody& body = *this;
    FlatBodyReader reader(text);
    if (!reader.take('{')) return false;
    if (!reader.take('}')) {
      do {
        auto key = reader.text();
        if (!key || !reader.take(':')) return false;
        auto value = reader.value();
        if (!value || body._count == kMostMembers) return false;
        // A key written twice keeps its first place and its last value there: the full parse.
        for (std::size_t i = 0; i < body._count; ++i) {
          if (body._members[i].key == *key) return false;
        }
        body._members[body._count++] = {*key, *value};
      } while (reader.take(','));
      if (!reader.take('}')) return false;
    }
    if (!reader.atEnd()) return false;
    body._flat = true;
    return true;
  }

  // The depth-limited parse, for any text.
  void readWhole(std::string_view text) {
    _flat = false;
    _count = 0;
    _parsed = bounded_json::parseOrdered(text);
  }

  bool isObject() const { return _flat || _parsed.is_object(); }

  // The member, none when it is absent or null. The body is its reader's own: a member found
  // may be moved from.
  json* find(std::string_view key) {
    if (!_flat) return const_cast<json*>(json_text::member(_parsed, key));
    for (std::size_t i = 0; i < _count; ++i) {
      if (!sameShortText(_members[i].key, key)) continue;
      if (_members[i].value.kind == FlatBodyReader::Token::Kind::null) return nullptr;
      if (!_made[i]) _made[i] = _members[i].value.make();
      // A member moved from is null now, as it would be in a parsed body.
      return _made[i]->is_null() ? nullptr : &*_made[i];
    }
    return nullptr;
  }

  // Every member of a flat body as a JSON object, in the text's order.
  json object() const {
    json body = P::objectWithRoom(_count);
    for (std::size_t i = 0; i < _count; ++i) P::addMember(body, _members[i].key, _members[i].value.make());
    return body;
  }

 private:
  static constexpr std::size_t kMostMembers = 24;
  struct Member {
    std::string_view key;
    FlatBodyReader::Token value;
  };

  json _parsed;
  bool _flat = false;
  std::size_t _count = 0;
  std::array<Member, kMostMembers> _members;
  std::array<std::optional<json>, kMostMembers> _made;
};

}  // namespace

std::optional<json> Vmess::_flatBody(std::string_view text) {
  VmessBody body;
  if (!body.readFlat(text)) return std::nullopt;
  return body.object();
}

std::optional<NodeRecord> Vmess::parseUri(std::string_view link) {
  try {
    if (link.substr(0, 8) != "vmess://") return std::nullopt;
    auto text = P::decodeBase64Flex(link.substr(8));
    if (!text || text->empty()) return std::nullopt;
    VmessBody body;
    if (!body.readFlat(*text)) body.readWhole(*text);
    if (!body.isObject()) return std::nullopt;

    // The body is ours: members read once are moved out of it, not copied.
    auto take = [&body](std::string_view key) { return body.find(key); };
    auto takeOr = [&take](std::string_view key, json fallback) {
      json* value = take(key);
      return value ? std::move(*value) : std::move(fallback);
    };
    // A member as a text; a text value's characters are moved out, not copied.
    auto takeText = [&take](std::string_view key) {
      json* value = take(key);
      if (!value) return std::string();
      if (value->is_string()) return std::move(value->get_ref<std::string&>());
      return json_text::text(*value);
    };

    std::int64_t port = 443;
    const json* portValue = body.find("port");
    if (!portValue) portValue = body.find("server_port");
    if (!portValue) portValue = body.find("add_port");
    if (portValue && portValue->is_number_integer()) {
      port = portValue->is_number_unsigned() && portValue->get<std::uint64_t>() > 65535
                 ? 0
                 : portValue->get<std::int64_t>();
    } else if (portValue) {
      port = parseDecimalInt(json_text::text(*portValue)).value_or(443);
    }
    // A port the core cannot use would make it reject every node, not just this one.
    if (port < 1 || port > 65535) return std::nullopt;

    // "host" stands in for a missing "add" and is kept as an option too, so it is read first
    // and copied; "add" is read only here.
    std::string address;
    if (body.find("add")) {
      address = takeText("add");
    } else if (const json* host = body.find("host")) {
      address = json_text::text(*host);
    }

    NodeOptions raw(11);
    const json* aid = body.find("aid");
    raw.add("aid", parseDecimalInt(aid ? json_text::text(*aid) : std::string("0")).value_or(0));
    raw.addJson("scy", takeOr("scy", "auto"));
    raw.addJson("net", takeOr("net", "tcp"));
    for (std::string_view key : std::initializer_list<std::string_view>{"type", "host", "path", "tls", "sni", "alpn", "fp"})
      raw.addJson(key, takeOr(key, nullptr));
    raw.add("allowInsecure", P::flag(takeOr("allowInsecure", nullptr)) || P::flag(takeOr("insecure", nullptr)) ||
                                 P::flag(takeOr("skip-cert-verify", nullptr)));
    NodeRecord node = NodeRecord::make("vmess", takeText("ps"), std::move(address), static_cast<int>(port),
                                  takeText("id"), std::move(raw));
    return node;
  } catch (...) {
    return std::nullopt;
  }
}

std::string Vmess::buildUri(const std::string& uuid, const PanelServerRecord& record) {
  return NodeSourceConfig::xboardRecords() ? _buildUriXboard(uuid, record)
                                           : _buildUriV2Board(uuid, record);
}

static bool tlsOn(const json* tls) {
  if (!tls) return false;
  if (tls->is_boolean()) return tls->get<bool>();
  if (tls->is_number()) return tls->get<double>() != 0.0;
  return json_text::text(*tls) == "1";
}

std::string Vmess::_buildUriV2Board(const std::string& uuid, const PanelServerRecord& record) {
  bool tls = tlsOn(P::member(record, "tls"));
  auto net = P::text(record, "network", "tcp");
  json tlsSettings = P::nestedMap(record, {"tls_settings", "tlsSettings"}).value_or(json::object());
  json ns = P::nestedMap(record, {"networkSettings", "network_settings"}).value_or(json::object());
  auto nsOr = [&](const char* key, json fallback) {
    return P::coalesce({P::member(ns, key)}, std::move(fallback));
  };

  json body = vmessBody(P::coalesce({P::member(record, "name")}, ""), P::recordHost(record), record,
                        uuid, net);
  body["scy"] = net == "ws" ? nsOr("security", "auto") : json("auto");
  if (net == "tcp") {
    auto& header = P::object(ns, "header");
    if (auto* type = P::member(header, "type"); type && *type == "http") {
      body["type"] = "http";
      auto* request = P::member(header, "request");
      if (request && request->is_object()) {
        auto& headers = P::object(*request, "headers");
        if (auto* host = firstArrayElement(P::member(headers, "Host"))) body["host"] = *host;
        if (auto* path = firstArrayElement(P::member(*request, "path"))) body["path"] = *path;
      }
    }
  } else if (net == "ws") {
    body["path"] = nsOr("path", "");
    auto* headers = P::member(ns, "headers");
    if (headers && headers->is_object()) body["host"] = P::coalesce({P::member(*headers, "Host")}, "");
  } else if (net == "grpc") {
    body["path"] = nsOr("serviceName", "");
  } else if (net == "kcp") {
    if (auto* seed = P::member(ns, "seed")) body["path"] = *seed;
    auto* header = P::member(ns, "header");
    if (header && header->is_object()) body["type"] = P::coalesce({P::member(*header, "type")}, "none");
  } else if (net == "httpupgrade" || net == "xhttp") {
    body["path"] = nsOr("path", "");
    body["host"] = nsOr("host", "");
  }
  body["tls"] = tls ? "tls" : "";
  body["fp"] = "chrome";
  if (tls) {
    auto insecure = json_text::text(P::coalesce(
        {P::member(tlsSettings, "allow_insecure"), P::member(tlsSettings, "allowInsecure")}, "0"));
    body["allowInsecure"] = parseDecimalInt(insecure).value_or(0);
    body["sni"] = P::coalesce(
        {P::member(tlsSettings, "server_name"), P::member(tlsSettings, "serverName")}, "");
  }
  return vmessLink(body);
}

std::string Vmess::_buildUriXboard(const std::string& uuid, const PanelServerRecord& record) {
  auto settings = XboardHelpers::settings(record);
  bool tls = tlsOn(P::member(settings, "tls"));
  auto net = P::text(settings, "network", "tcp");
  auto& ns = P::object(settings, "network_settings");

  json body = vmessBody(P::text(record, "name"), P::text(record, "host"), record,
                        XboardHelpers::credential(uuid, record), net);
  if (net == "tcp") {
    auto& header = P::object(ns, "header");
    auto* type = P::member(header, "type");
    if (type && *type != "none") {
      body["type"] = *type;
      auto* request = P::member(header, "request");
      if (request && request->is_object()) {
        auto* path = firstArrayElement(P::member(*request, "path"));
        body["path"] = path ? *path : json("/");
        auto& headers = P::object(*request, "headers");
        if (auto* host = firstArrayElement(P::member(headers, "Host"))) body["host"] = *host;
      }
    }
  } else if (net == "ws" || net == "grpc" || net == "h2" || net == "httpupgrade" ||
             net == "xhttp") {
    body["type"] = net;
    if (auto* path = P::member(ns, net == "grpc" ? "serviceName" : "path")) body["path"] = *path;
    if (net == "ws") {
      auto* headers = P::member(ns, "headers");
      if (headers && headers->is_object()) {
        if (auto* host = P::member(*headers, "Host")) body["host"] = *host;
      }
    } else if (net == "h2") {
      if (auto* host = P::member(ns, "host")) body["host"] = XboardHelpers::joined(*host);
    } else if (net != "grpc") {
      body["host"] = XboardHelpers::upgradeHost(record, ns);
    }
  }
  body["tls"] = tls ? "tls" : "";
  if (auto* sni = P::member(P::object(settings, "tls_settings"), "server_name")) body["sni"] = *sni;
  if (auto fp = XboardHelpers::fingerprint(P::member(settings, "utls"))) body["fp"] = *fp;
  return vmessLink(body);
}

}  // namespace client
