/*
 * Checks a parsed configuration against nested tables of permitted members and throws ConfigError
 * at the first mismatch; a normal return means that names and value types fit.
 * ConfigDecoder::decode builds the table for the whole document and hands it to a Walker, which
 * descends recursively and carries a dotted path for its messages. At each object the Walker calls
 * a Shape with that object to get the member list, so the list can depend on the object's "type".
 * Shapes that can themselves refuse an object keep a reference to the Walker, which therefore has
 * to outlive them. No values are converted or stored, and references between tags are not
 * followed.
 */
#include "tools/stand-in-core/config_decoder.h"

#include <functional>
#include <string_view>
#include <vector>

namespace standin {

namespace {

// Object and ObjectList descend through the field's shape and name its goType in errors; the other
// kinds use neither.
enum class Kind { String, Bool, Uint16, Uint32, Int, Listable, HeaderMap, Object, ObjectList };

// A Field holds a Shape and a Shape returns Fields, so Field has to be declared before either is
// defined.
struct Field;
using Fields = std::vector<Field>;
// Picks the member list of an object, usually by its "type".
using Shape = std::function<Fields(const Json& object, const std::string& path)>;

// The string views own nothing, so name and goType need text that outlives the field; the tables
// below use string literals. A field of kind Object or ObjectList must be given a shape, because
// calling an empty std::function throws.
struct Field {
  std::string_view name;
  Kind kind;
  Shape shape = {};
  std::string_view goType = {};
};

std::string jsonKind(const Json& value) {
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "bool";
  if (value.is_number()) return "number";
  if (value.is_array()) return "array";
  return "object";
}

// Compares just the part after the last dot, so "outbounds[0].obfs.password" counts as a password
// at any depth. A path without a dot is compared whole.
bool holdsSecret(const std::string& path) {
  std::string_view last = path;
  if (auto dot = last.rfind('.'); dot != std::string_view::npos) last.remove_prefix(dot + 1);
  return last == "password" || last == "uuid" || last == "secret" || last == "username";
}

class Walker {
 public:
  explicit Walker(std::string file) : _file(std::move(file)) {}

  // An empty path stands for the document root and drops the path prefix. Callers rely on this not
  // returning: checks carry on as if passed, and the shape lambdas end in a call to it without a
  // return value.
  [[noreturn]] void fail(const std::string& path, const std::string& detail) const {
    throw ConfigError("decode config at " + _file + ": " + (path.empty() ? "" : path + ": ") + detail);
  }

  // A server_port of 70000 gives "cannot unmarshal number 70000 into Go value of type uint16",
  // while "70000" in quotes gives just "string", as text is not repeated.
  [[noreturn]] void typeError(const std::string& path, const Json& value, std::string_view goType) const {
    std::string what = jsonKind(value);
    // The core names the number; we do not where it may be a credential.
    if (value.is_number() && !holdsSecret(path)) what += " " + value.dump();
    fail(path, "json: cannot unmarshal " + what + " into Go value of type " + std::string(goType));
  }

  void object(const Json& value, const std::string& path, const Shape& shape, std::string_view goType) const {
    if (!value.is_object()) typeError(path, value, goType);
    // The shape is asked after the object test, since it may look up "type", and before the
    // members are walked, so a missing or unknown type is reported ahead of an unknown member.
    Fields fields = shape(value, path);
    // Walks the members that are present, so an absent one is no error here; "type" is the
    // exception where a shape insists on it.
    for (auto it = value.begin(); it != value.end(); ++it) {
      const Field* field = nullptr;
      for (const auto& f : fields) {
        if (f.name == it.key()) field = &f;
      }
      // The root's path is empty, so top-level members must not get a leading dot: "dns", then
      // "dns.servers".
      std::string childPath = path.empty() ? it.key() : path + "." + it.key();
      // Comes before the null test, so an unknown name is refused even when its value is null.
      if (!field) fail(childPath, "json: unknown field \"" + it.key() + "\"");
      // A null leaves the Go value at its zero, as the core's decoder does.
      if (!it->is_null()) member(*it, childPath, *field);
    }
  }

 private:
  // Both bounds are inclusive, and a value out of range gets the same message as one of the wrong
  // type. A double holds every 32-bit integer exactly, so the comparison is precise at the limits:
  // 65535 passes as uint16 and 65536 fails. A number written as 1.0 is a floating-point value and
  // is refused.
  void integer(const Json& value, const std::string& path, std::string_view goType, double low, double high) const {
    if (!value.is_number() || !value.is_number_integer()) typeError(path, value, goType);
    double number = value.get<double>();
    if (number < low || number > high) typeError(path, value, goType);
  }

  // Returning means the value fits. Nested objects go back through object(), so unknown names are
  // caught at every depth.
  void member(const Json& value, const std::string& path, const Field& field) const {
    switch (field.kind) {
      case Kind::String:
        if (!value.is_string()) typeError(path, value, "string");
        break;
      case Kind::Bool:
        if (!value.is_boolean()) typeError(path, value, "bool");
        break;
      case Kind::Uint16:
        integer(value, path, "uint16", 0, 65535);
        break;
      case Kind::Uint32:
        integer(value, path, "uint32", 0, 4294967295.0);
        break;
      case Kind::Int:
        integer(value, path, "int", -2147483648.0, 2147483647.0);
        break;
      case Kind::Listable:
        listable(value, path);
        break;
      case Kind::HeaderMap:
        if (!value.is_object()) typeError(path, value, "badoption.HTTPHeader");
        // Header names are free and go unchecked; each value may be one text or a list of texts.
        for (auto it = value.begin(); it != value.end(); ++it) listable(*it, path + "." + it.key());
        break;
      case Kind::Object:
        object(value, path, field.shape, field.goType);
        break;
      case Kind::ObjectList:
        // A single object is not accepted in place of a list, unlike with Listable. Elements are
        // numbered from zero in the path, as in "outbounds[2].server".
        if (!value.is_array()) typeError(path, value, "[]" + std::string(field.goType));
        for (std::size_t i = 0; i < value.size(); ++i)
          object(value[i], path + "[" + std::to_string(i) + "]", field.shape, field.goType);
        break;
    }
  }

  // A text or a list of texts, as the core's list options accept both.
  void listable(const Json& value, const std::string& path) const {
    // An empty list passes. A bad element is reported under its own index as a failed "string",
    // whereas a value that is neither text nor list names the list type.
    if (value.is_string()) return;
    if (!value.is_array()) typeError(path, value, "badoption.Listable[string]");
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!value[i].is_string()) typeError(path + "[" + std::to_string(i) + "]", value[i], "string");
    }
  }

  std::string _file;
};

// For objects whose members do not depend on their content. The closure owns the list and returns
// a copy on each call.
Shape fixed(Fields fields) {
  return [fields = std::move(fields)](const Json&, const std::string&) { return fields; };
}

// Gives an empty string when "type" is absent, is not a string or is itself empty, so the shapes
// report all three as a missing type.
std::string typeOf(const Json& object) {
  auto it = object.find("type");
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A shape that selects by "type" must also list this field, or the very member that selected it
// would be refused as unknown.
const Field kType{"type", Kind::String};
const Field kTag{"tag", Kind::String};

Shape tlsShape() {
  return fixed({{"enabled", Kind::Bool},
                {"server_name", Kind::String},
                {"insecure", Kind::Bool},
                {"alpn", Kind::Listable},
                {"utls", Kind::Object, fixed({{"enabled", Kind::Bool}, {"fingerprint", Kind::String}}),
                 "option.OutboundUTLSOptions"},
                {"reality", Kind::Object,
                 fixed({{"enabled", Kind::Bool}, {"public_key", Kind::String}, {"short_id", Kind::String}}),
                 "option.OutboundRealityOptions"}});
}

// Captures the walker by reference, so the returned shape must not be used after the walker is
// gone.
Shape transportShape(const Walker& walker) {
  return [&walker](const Json& object, const std::string& path) -> Fields {
    std::string type = typeOf(object);
    if (type == "ws") return {kType, {"path", Kind::String}, {"headers", Kind::HeaderMap}};
    if (type == "grpc") return {kType, {"service_name", Kind::String}};
    if (type == "http") return {kType, {"host", Kind::Listable}, {"path", Kind::String}};
    if (type == "httpupgrade")
      return {kType, {"host", Kind::String}, {"path", Kind::String}, {"headers", Kind::HeaderMap}};
    if (type.empty()) walker.fail(path, "missing transport type");
    walker.fail(path, "unknown transport type: " + type);
  };
}

// Each type admits its own members and no others: "flow" is accepted for vless, but on a vmess
// outbound it fails as an unknown field. To support a new option, add it to the list of every type
// that takes it.
Shape outboundShape(const Walker& walker) {
  return [&walker](const Json& object, const std::string& path) -> Fields {
    const Field server{"server", Kind::String};
    const Field port{"server_port", Kind::Uint16};
    const Field resolver{"domain_resolver", Kind::String};
    const Field password{"password", Kind::String};
    const Field tls{"tls", Kind::Object, tlsShape(), "option.OutboundTLSOptions"};
    const Field transport{"transport", Kind::Object, transportShape(walker), "option.V2RayTransportOptions"};
    std::string type = typeOf(object);
    if (type == "selector")
      return {kType, kTag, {"outbounds", Kind::Listable}, {"interrupt_exist_connections", Kind::Bool}};
    if (type == "urltest")
      return {kType, kTag, {"outbounds", Kind::Listable}, {"url", Kind::String}, {"interval", Kind::String},
              {"tolerance", Kind::Uint16}, {"idle_timeout", Kind::String},
              {"interrupt_exist_connections", Kind::Bool}};
    if (type == "direct" || type == "block") return {kType, kTag};
    if (type == "vless")
      return {kType, kTag, server, port, {"uuid", Kind::String}, resolver, {"packet_encoding", Kind::String},
              {"flow", Kind::String}, tls, transport};
    if (type == "vmess")
      return {kType, kTag, server, port, {"uuid", Kind::String}, {"alter_id", Kind::Int},
              {"security", Kind::String}, resolver, tls, transport};
    if (type == "trojan" || type == "anytls") return {kType, kTag, server, port, password, resolver, tls, transport};
    if (type == "shadowsocks")
      return {kType, kTag, server, port, {"method", Kind::String}, password, resolver, {"plugin", Kind::String},
              {"plugin_opts", Kind::String}};
    // Both server_port and server_ports are admitted, together or alone; nothing here chooses
    // between them.
    if (type == "hysteria2")
      return {kType, kTag, server, port, {"server_ports", Kind::Listable}, password, resolver,
              {"obfs", Kind::Object, fixed({kType, password}), "option.Hysteria2Obfs"}, tls};
    if (type == "socks")
      return {kType, kTag, server, port, {"version", Kind::String}, {"username", Kind::String}, password,
              {"detour", Kind::String}};
    if (type == "http")
      return {kType, kTag, server, port, {"username", Kind::String}, password, {"detour", Kind::String}};
    if (type.empty()) walker.fail(path, "missing outbound type");
    walker.fail(path, "unknown outbound type: " + type);
  };
}

Shape inboundShape(const Walker& walker) {
  return [&walker](const Json& object, const std::string& path) -> Fields {
    std::string type = typeOf(object);
    if (type == "tun")
      return {kType, kTag, {"address", Kind::Listable}, {"auto_route", Kind::Bool}, {"mtu", Kind::Uint32},
              {"strict_route", Kind::Bool}, {"stack", Kind::String}, {"sniff", Kind::Bool},
              {"sniff_override_destination", Kind::Bool}};
    if (type == "mixed") return {kType, kTag, {"listen", Kind::String}, {"listen_port", Kind::Uint16}};
    if (type.empty()) walker.fail(path, "missing inbound type");
    walker.fail(path, "unknown inbound type: " + type);
  };
}

// Server names and tags are checked as text alone; whether a group's servers exist is not looked
// at here.
Shape dnsServerShape(const Walker& walker) {
  return [&walker](const Json& object, const std::string& path) -> Fields {
    std::string type = typeOf(object);
    if (type == "group") return {kType, kTag, {"servers", Kind::Listable}};
    if (type == "https" || type == "udp" || type == "tls")
      return {kType, kTag, {"server", Kind::String}, {"domain_resolver", Kind::String}};
    if (type == "fakeip") return {kType, kTag, {"inet4_range", Kind::String}};
    if (type.empty()) walker.fail(path, "missing DNS server type");
    walker.fail(path, "unknown DNS server type: " + type);
  };
}

// Returns a fresh list that the DNS and route rule builders each extend. A member added here
// becomes valid in both, and in the sub-rules of logical route rules.
Fields domainFields() {
  return {{"domain", Kind::Listable}, {"domain_suffix", Kind::Listable}, {"domain_keyword", Kind::Listable},
          {"domain_regex", Kind::Listable}, {"rule_set", Kind::Listable}};
}

// There is no "type" in this list, so a DNS rule carrying one is refused.
Shape dnsRuleShape() {
  Fields fields = domainFields();
  fields.insert(fields.end(), {{"query_type", Kind::Listable}, {"server", Kind::String}, {"strategy", Kind::String},
                               {"action", Kind::String}});
  return fixed(std::move(fields));
}

// Route rules: plain ones, and logical ones whose sub-rules are plain rules again.
Shape routeRuleShape() {
  Fields plain = domainFields();
  plain.insert(plain.end(), {{"ip_cidr", Kind::Listable}, {"ip_is_private", Kind::Bool},
                             {"process_name", Kind::Listable}, {"package_name", Kind::Listable},
                             {"protocol", Kind::Listable}, {"clash_mode", Kind::String},
                             {"outbound", Kind::String}, {"action", Kind::String}});
  // Copies the plain list, so that list must be complete by now. Sub-rules are checked against it
  // and it has no "type", so a logical rule inside another is refused at a path such as
  // "route.rules[0].rules[1].type".
  Fields logical{kType, {"mode", Kind::String}, {"rules", Kind::ObjectList, fixed(plain), "option.Rule"},
                 {"outbound", Kind::String}, {"action", Kind::String}};
  return [plain, logical](const Json& object, const std::string&) {
    // The presence of the key decides, not its value. A rule with both "type" and "domain" is held
    // to the logical list and fails on "domain".
    return object.contains("type") ? logical : plain;
  };
}

}  // namespace

// The walker is declared before the table because shapes inside the table refer to it; locals are
// destroyed in reverse order, so it outlives them.
void ConfigDecoder::decode(const Json& document, const std::string& file) {
  Walker walker(file);
  Shape top = fixed({
      {"log", Kind::Object, fixed({{"level", Kind::String}}), "option.LogOptions"},
      {"ntp", Kind::Object,
       fixed({{"enabled", Kind::Bool}, {"server", Kind::String}, {"server_port", Kind::Uint16},
              {"interval", Kind::String}}),
       "option.NTPOptions"},
      {"experimental", Kind::Object,
       fixed({{"cache_file", Kind::Object,
               fixed({{"enabled", Kind::Bool}, {"path", Kind::String}, {"store_fakeip", Kind::Bool}}),
               "option.CacheFileOptions"},
              {"clash_api", Kind::Object,
               fixed({{"external_controller", Kind::String}, {"secret", Kind::String}}), "option.ClashAPIOptions"}}),
       "option.ExperimentalOptions"},
      {"dns", Kind::Object,
       fixed({{"servers", Kind::ObjectList, dnsServerShape(walker), "option.DNSServerOptions"},
              {"rules", Kind::ObjectList, dnsRuleShape(), "option.DNSRule"},
              {"final", Kind::String},
              {"strategy", Kind::String}}),
       "option.DNSOptions"},
      {"inbounds", Kind::ObjectList, inboundShape(walker), "option.Inbound"},
      {"outbounds", Kind::ObjectList, outboundShape(walker), "option.Outbound"},
      {"route", Kind::Object,
       fixed({{"final", Kind::String},
              {"auto_detect_interface", Kind::Bool},
              {"default_domain_resolver", Kind::String},
              {"rules", Kind::ObjectList, routeRuleShape(), "option.Rule"},
              {"rule_set", Kind::ObjectList,
               fixed({kTag, kType, {"format", Kind::String}, {"path", Kind::String}}), "option.RuleSet"}}),
       "option.RouteOptions"},
  });
  // An empty object passes, as no section is required, and a section set to null is skipped. A
  // document that is not an object fails with no path in the message.
  walker.object(document, "", top, "option.Options");
}

}  // namespace standin
