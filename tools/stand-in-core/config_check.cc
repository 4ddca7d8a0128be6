/*
 * Decides whether a configuration is accepted and, if not, gives the first problem as a text.
 * checkFile reads the file and passes it to checkText, which parses it, runs checkDocument and
 * lastly looks for outbounds whose tags are refused. checkDocument lets ConfigDecoder go first and
 * then runs a Checker, whose steps fill tables of known tags in which later steps look up
 * references. A step reports by throwing ConfigError, so nothing after the first problem is looked
 * at; checkText turns the exception into its return value.
 */
#include "tools/stand-in-core/config_check.h"
#include "tools/stand-in-core/os_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <glib.h>
#include <gio/gio.h>

#include "tools/stand-in-core/config_values.h"

namespace standin {

namespace {

using Strings = std::vector<std::string>;

[[noreturn]] void fail(const std::string& message) { throw ConfigError(message); }

// Missing, null and non-text members all read as "", so a caller that must tell absent from empty
// asks has() first.
std::string text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

// A listable member (already checked to be a text or a list of texts) as a list.
Strings list(const Json& object, const char* key) {
  // A missing or null member gives an empty list, a single text a list of one. An item that is not
  // a text would make get throw, which is why the shape has to be checked earlier.
  Strings result;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return result;
  if (it->is_string()) return {it->get<std::string>()};
  for (const auto& item : *it) result.push_back(item.get<std::string>());
  return result;
}

template <std::size_t N>
bool oneOf(const std::string& value, const std::array<std::string_view, N>& allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Gives the shared empty object for a missing or wrongly typed section, so callers can look up
// members without a test. It is static because a reference is returned.
const Json& section(const Json& document, const char* key) {
  static const Json empty = Json::object();
  auto it = document.find(key);
  return it != document.end() && it->is_object() ? *it : empty;
}

const Json& array(const Json& object, const char* key) {
  static const Json empty = Json::array();
  auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : empty;
}

std::string at(const char* what, std::size_t index) { return std::string(what) + "[" + std::to_string(index) + "]"; }

void checkDuration(const Json& object, const char* key, const std::string& where) {
  if (!has(object, key)) return;
  std::string value = text(object, key);
  if (!parseDuration(value)) fail(where + ": parse " + key + ": time: invalid duration \"" + value + "\"");
}

constexpr std::array<std::string_view, 7> kLogLevels{"trace", "debug", "info", "warn", "error", "fatal", "panic"};
constexpr std::array<std::string_view, 4> kStrategies{"prefer_ipv4", "prefer_ipv6", "ipv4_only", "ipv6_only"};
constexpr std::array<std::string_view, 15> kQueryTypes{"A",   "AAAA", "HTTPS", "SVCB", "CNAME", "MX",  "TXT", "NS",
                                                       "PTR", "SRV",  "SOA",   "CAA",  "NAPTR", "DS", "ANY"};
constexpr std::array<std::string_view, 3> kStacks{"system", "gvisor", "mixed"};
// Lists with a "" entry are compared without a has() test, since text() gives "" for a missing
// member; the strategies, stacks and security types have no such entry and are compared only when
// present.
constexpr std::array<std::string_view, 2> kFlows{"", "xtls-rprx-vision"};
constexpr std::array<std::string_view, 3> kPacketEncodings{"", "packetaddr", "xudp"};
constexpr std::array<std::string_view, 6> kVmessSecurity{"auto", "none", "zero", "aes-128-gcm", "chacha20-poly1305",
                                                         "aes-128-ctr"};
constexpr std::array<std::string_view, 16> kFingerprints{"",
                                                         "chrome",
                                                         "firefox",
                                                         "edge",
                                                         "safari",
                                                         "360",
                                                         "qq",
                                                         "ios",
                                                         "android",
                                                         "random",
                                                         "randomized",
                                                         "chrome_psk",
                                                         "chrome_psk_shuffle",
                                                         "chrome_padding_psk_shuffle",
                                                         "chrome_pq",
                                                         "chrome_pq_psk"};
constexpr std::array<std::string_view, 3> kPlugins{"", "obfs-local", "v2ray-plugin"};
constexpr std::array<std::string_view, 3> kSocksVersions{"4", "4a", "5"};
constexpr std::array<std::string_view, 9> kSniffProtocols{"http", "tls", "quic", "stun", "dns", "bittorrent", "dtls",
                                                          "ssh", "rdp"};

// Runs the checks that need the whole document, above all references between tags. One object
// serves one run, because the tag tables start empty and are only added to.
class Checker {
 public:
  explicit Checker(const Json& document) : _doc(document) {}

  // The order matters: DNS rules need the rule sets and DNS servers, outbounds need the DNS
  // servers for their resolvers, and the route needs all three tables.
  void run() {
    checkLog();
    checkNtp();
    checkExperimental();
    collectRuleSets();
    checkDnsServers();
    checkDnsRules();
    checkInbounds();
    checkOutbounds();
    checkRoute();
  }

 private:
  void checkLog() {
    const Json& log = section(_doc, "log");
    // A missing level passes, but an empty one is refused, as "" is not in the list.
    if (has(log, "level") && !oneOf(text(log, "level"), kLogLevels))
      fail("parse log options: unknown log level: " + text(log, "level"));
  }

  void checkNtp() {
    const Json& ntp = section(_doc, "ntp");
    // The interval is checked even with NTP switched off, the server only when it is on.
    checkDuration(ntp, "interval", "initialize NTP service");
    if (ntp.value("enabled", false) && text(ntp, "server").empty()) fail("initialize NTP service: missing server");
  }

  void checkExperimental() {
    const Json& experimental = section(_doc, "experimental");
    const Json& clash = section(experimental, "clash_api");
    if (has(clash, "external_controller") && !parseHostPort(text(clash, "external_controller")))
      fail("create clash-server: parse external_controller: invalid address: " + text(clash, "external_controller"));
    const Json& cache = section(experimental, "cache_file");
    // A cache path may be left out but not given as empty, and matters only while the cache is
    // enabled.
    if (cache.value("enabled", false) && has(cache, "path") && text(cache, "path").empty())
      fail("initialize cache-file: empty path");
  }

  void collectRuleSets() {
    const Json& ruleSets = array(section(_doc, "route"), "rule_set");
    for (std::size_t i = 0; i < ruleSets.size(); ++i) {
      const Json& entry = ruleSets[i];
      std::string where = "initialize " + at("rule-set", i);
      std::string tag = text(entry, "tag");
      if (tag.empty()) fail(where + ": missing tag");
      // insert reports false in second for a tag already seen, so one call both records and tests
      // it.
      if (!_ruleSets.insert(tag).second) fail("duplicate rule-set tag: " + tag);
      std::string type = text(entry, "type");
      if (type != "local" && type != "remote") fail(where + ": unknown rule-set type: " + type);
      std::string format = text(entry, "format");
      if (format != "binary" && format != "source") fail(where + ": unknown rule-set format: " + format);
      if (type == "local" && text(entry, "path").empty()) fail(where + ": missing path");
    }
  }

  // Needs _ruleSets complete, so collectRuleSets must have run; a single text and a list are
  // handled alike.
  void requireRuleSets(const Json& rule, const std::string& where) {
    for (const auto& tag : list(rule, "rule_set")) {
      if (!_ruleSets.count(tag)) fail(where + ": rule-set not found: " + tag);
    }
  }

  void checkDnsServers() {
    const Json& servers = array(section(_doc, "dns"), "servers");
    // The tags are recorded before a server's references are checked, so a server may refer to one
    // listed after it. Two servers without a tag both count as "" and the second is refused as a
    // duplicate.
    for (const auto& server : servers) {
      if (!_dnsServers.insert(text(server, "tag")).second) fail("duplicate DNS server tag: " + text(server, "tag"));
    }
    for (std::size_t i = 0; i < servers.size(); ++i) {
      const Json& server = servers[i];
      std::string where = "initialize " + at("DNS server", i);
      std::string tag = text(server, "tag");
      std::string type = text(server, "type");
      if (type == "group") {
        Strings members = list(server, "servers");
        if (members.empty()) fail(where + ": missing servers");
        for (const auto& member : members) {
          // A group may not contain itself directly, even though its own tag is in the set.
          if (!_dnsServers.count(member) || member == tag) fail(where + ": DNS server not found: " + member);
        }
      } else if (type == "fakeip") {
        std::string range = text(server, "inet4_range");
        if (!parsePrefix(range)) fail(where + ": parse inet4_range: invalid prefix: " + range);
      } else {
        std::string address = text(server, "server");
        if (address.empty()) fail(where + ": missing server");
        // A server given by name needs another server to look that name up, so domain_resolver is
        // required then; for an address it is optional, but if present it must name a known server
        // other than this one.
        bool byAddress = parseAddress(address);
        if (!byAddress && !isHostName(address)) fail(where + ": invalid server address: " + address);
        if (has(server, "domain_resolver")) {
          std::string resolver = text(server, "domain_resolver");
          if (!_dnsServers.count(resolver) || resolver == tag) fail(where + ": domain resolver not found: " + resolver);
        } else if (!byAddress) {
          fail(where + ": missing domain_resolver for server name: " + address);
        }
      }
    }
    const Json& dns = section(_doc, "dns");
    if (has(dns, "final") && !_dnsServers.count(text(dns, "final")))
      fail("initialize DNS router: default DNS server not found: " + text(dns, "final"));
    if (has(dns, "strategy") && !oneOf(text(dns, "strategy"), kStrategies))
      fail("initialize DNS router: unknown domain strategy: " + text(dns, "strategy"));
  }

  // Shared by DNS rules and route rules, including the sub rules of a logical route rule.
  void checkDomainFields(const Json& rule, const std::string& where) {
    for (const auto& pattern : list(rule, "domain_regex")) {
      if (auto error = regexError(pattern)) fail(where + ": parse domain_regex: error parsing regexp: " + *error);
    }
    requireRuleSets(rule, where);
  }

  void checkDnsRules() {
    const Json& rules = array(section(_doc, "dns"), "rules");
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const Json& rule = rules[i];
      std::string where = "initialize " + at("DNS rule", i);
      checkDomainFields(rule, where);
      for (const auto& type : list(rule, "query_type")) {
        if (!oneOf(type, kQueryTypes)) fail(where + ": unknown DNS query type: " + type);
      }
      if (has(rule, "strategy") && !oneOf(text(rule, "strategy"), kStrategies))
        fail(where + ": unknown domain strategy: " + text(rule, "strategy"));
      // A rule without an action routes, and so needs a server; reject must not have one.
      std::string action = has(rule, "action") ? text(rule, "action") : "route";
      if (action == "route") {
        if (!has(rule, "server")) fail(where + ": missing server");
        if (!_dnsServers.count(text(rule, "server"))) fail(where + ": DNS server not found: " + text(rule, "server"));
      } else if (action == "reject") {
        if (has(rule, "server")) fail(where + ": server is not allowed with action reject");
      } else {
        fail(where + ": unknown DNS rule action: " + action);
      }
    }
  }

  void checkInbounds() {
    const Json& inbounds = array(_doc, "inbounds");
    std::set<std::string> tags;
    for (std::size_t i = 0; i < inbounds.size(); ++i) {
      const Json& inbound = inbounds[i];
      std::string where = "initialize " + at("inbound", i);
      std::string tag = text(inbound, "tag");
      // Inbounds without a tag pass in any number; only real tags have to be unique.
      if (!tag.empty() && !tags.insert(tag).second) fail("duplicate inbound tag: " + tag);
      // A tun inbound needs at least one address, and each must be a valid prefix. Other types
      // have just their listen address checked, and only if given.
      if (text(inbound, "type") == "tun") {
        Strings addresses = list(inbound, "address");
        if (addresses.empty()) fail(where + ": missing address");
        for (const auto& address : addresses) {
          if (!parsePrefix(address)) fail(where + ": parse address: invalid prefix: " + address);
        }
        if (has(inbound, "stack") && !oneOf(text(inbound, "stack"), kStacks))
          fail(where + ": unknown stack: " + text(inbound, "stack"));
      } else if (has(inbound, "listen") && !parseAddress(text(inbound, "listen"))) {
        fail(where + ": parse listen address: invalid address: " + text(inbound, "listen"));
      }
    }
  }

  void checkTls(const Json& outbound, const std::string& where, bool required) {
    auto it = outbound.find("tls");
    // Missing, not an object and not enabled all count as off, which is an error only for types
    // that need TLS.
    bool enabled = it != outbound.end() && it->is_object() && it->value("enabled", false);
    if (!enabled) {
      if (required) fail(where + ": TLS required");
      return;
    }
    const Json& tls = *it;
    const Json& utls = section(tls, "utls");
    // The fingerprint is looked at only with uTLS on; a missing one reads as "" and is accepted.
    if (utls.value("enabled", false) && !oneOf(text(utls, "fingerprint"), kFingerprints))
      fail(where + ": unknown uTLS fingerprint: " + text(utls, "fingerprint"));
    const Json& reality = section(tls, "reality");
    if (reality.value("enabled", false)) {
      // Reality depends on uTLS, so utls.enabled is tested before the key and short id; the first
      // of the three problems is the one reported.
      if (!utls.value("enabled", false)) fail(where + ": uTLS is required by reality client");
      if (!isRealityPublicKey(text(reality, "public_key"))) fail(where + ": decode public_key: invalid key");
      if (!isRealityShortId(text(reality, "short_id"))) fail(where + ": decode short_id: invalid short id");
    }
  }

  void checkTransport(const Json& outbound, const std::string& where) {
    auto it = outbound.find("transport");
    if (it == outbound.end() || !it->is_object()) return;
    const Json& transport = *it;
    std::string path = text(transport, "path");
    // A path of "ws" is refused and "/ws" or an empty one passes; with type grpc the path may have
    // any form.
    if (has(transport, "path") && !path.empty() && path.front() != '/' && text(transport, "type") != "grpc")
      fail(where + ": transport: path must begin with /");
  }

  void checkServer(const Json& outbound, const std::string& where) {
    std::string server = text(outbound, "server");
    if (server.empty()) fail(where + ": missing server address");
    if (!parseAddress(server) && !isHostName(server)) fail(where + ": invalid server address: " + server);
    // A server_ports member stands in for server_port; otherwise a missing port reads as 0 and is
    // refused like an explicit 0.
    if (!has(outbound, "server_ports") && outbound.value("server_port", 0) == 0) fail(where + ": missing server port");
  }

  // Takes each outbound that is not a group, direct or block. The server and resolver are checked
  // for all of them, then the branch for the type adds its own rules; a type without a branch gets
  // only the common part.
  void checkProxy(const Json& outbound, const std::string& type, const std::string& where) {
    checkServer(outbound, where);
    if (has(outbound, "domain_resolver") && !_dnsServers.count(text(outbound, "domain_resolver")))
      fail(where + ": domain resolver not found: " + text(outbound, "domain_resolver"));
    if (type == "vless" || type == "vmess") {
      if (!isUuid(text(outbound, "uuid"))) fail(where + ": parse uuid: invalid UUID");
    }
    if (type == "vless") {
      if (!oneOf(text(outbound, "flow"), kFlows)) fail(where + ": unsupported flow: " + text(outbound, "flow"));
      if (!oneOf(text(outbound, "packet_encoding"), kPacketEncodings))
        fail(where + ": unknown packet encoding: " + text(outbound, "packet_encoding"));
      checkTls(outbound, where, false);
      checkTransport(outbound, where);
    } else if (type == "vmess") {
      if (outbound.value("alter_id", 0) < 0) fail(where + ": invalid alter_id");
      if (has(outbound, "security") && !oneOf(text(outbound, "security"), kVmessSecurity))
        fail(where + ": unknown security type: " + text(outbound, "security"));
      checkTls(outbound, where, false);
      checkTransport(outbound, where);
    } else if (type == "trojan" || type == "anytls") {
      if (type == "anytls" && text(outbound, "password").empty()) fail(where + ": missing password");
      // true makes TLS compulsory for these types, where vless and vmess may go without.
      checkTls(outbound, where, true);
      checkTransport(outbound, where);
    } else if (type == "shadowsocks") {
      std::string method = text(outbound, "method");
      if (!isShadowsocksMethod(method)) fail(where + ": unknown method: " + method);
      // The key is judged against the method, so the method has to be known first.
      if (auto problem = shadowsocksKeyProblem(method, text(outbound, "password"))) fail(where + ": " + *problem);
      if (!oneOf(text(outbound, "plugin"), kPlugins)) fail(where + ": plugin not found: " + text(outbound, "plugin"));
    } else if (type == "hysteria2") {
      // A missing server_ports gives an empty list and no check here; checkServer has then already
      // insisted on server_port.
      for (const auto& range : list(outbound, "server_ports")) {
        if (!isPortRange(range)) fail(where + ": parse server_ports: invalid port range: " + range);
      }
      const Json& obfs = section(outbound, "obfs");
      if (has(obfs, "type") && text(obfs, "type") != "salamander")
        fail(where + ": unknown obfs type: " + text(obfs, "type"));
      checkTls(outbound, where, true);
    } else if (type == "socks") {
      if (has(outbound, "version") && !oneOf(text(outbound, "version"), kSocksVersions))
        fail(where + ": unknown socks version: " + text(outbound, "version"));
    }
  }

  void checkOutbounds() {
    const Json& outbounds = array(_doc, "outbounds");
    // This pass is complete before the next starts, so a group may name members listed after it.
    // The position is stored with the tag because checkCycles names an outbound by its index.
    for (std::size_t i = 0; i < outbounds.size(); ++i) {
      std::string tag = text(outbounds[i], "tag");
      if (tag.empty()) fail("initialize " + at("outbound", i) + ": missing tag");
      if (!_outbounds.emplace(tag, i).second) fail("duplicate outbound/endpoint tag: " + tag);
    }
    std::map<std::string, Strings> dependencies;
    for (std::size_t i = 0; i < outbounds.size(); ++i) {
      const Json& outbound = outbounds[i];
      std::string where = "initialize " + at("outbound", i);
      std::string type = text(outbound, "type");
      // Collects the tags this outbound leans on, both group members and detour, as the edges for
      // checkCycles.
      Strings& uses = dependencies[text(outbound, "tag")];
      if (type == "selector" || type == "urltest") {
        Strings members = list(outbound, "outbounds");
        if (members.empty()) fail(where + ": missing tags");
        for (const auto& member : members) {
          // A group that names itself passes here, since its tag exists, and is caught by
          // checkCycles.
          if (!_outbounds.count(member)) fail(where + ": outbound not found: " + member);
          uses.push_back(member);
        }
        if (type == "urltest") {
          checkDuration(outbound, "interval", where);
          checkDuration(outbound, "idle_timeout", where);
          auto interval = parseDuration(text(outbound, "interval"));
          auto idle = parseDuration(text(outbound, "idle_timeout"));
          // Compared only if both are given and valid: 10m against 5m is refused, equal values
          // pass.
          if (interval && idle && *interval > *idle) fail(where + ": interval must be less or equal than idle_timeout");
        }
      } else if (type != "direct" && type != "block") {
        checkProxy(outbound, type, where);
      }
      if (has(outbound, "detour")) {
        std::string detour = text(outbound, "detour");
        if (!_outbounds.count(detour)) fail(where + ": detour not found: " + detour);
        uses.push_back(detour);
      }
    }
    checkCycles(dependencies);
  }

  // Walks the graph depth first. A tag met again while still marked 1 lies on the current path and
  // closes a cycle: with a using b and b using a, visiting a, b and a again fails naming a. A tag
  // marked 2 is finished, so two groups sharing a member are fine.
  void checkCycles(const std::map<std::string, Strings>& dependencies) {
    std::map<std::string, int> state;  // 1 visiting, 2 done
    std::function<void(const std::string&)> visit = [&](const std::string& tag) {
      // The reference survives the recursive calls, as inserting into a std::map does not move its
      // entries. A new tag starts at 0.
      int& mark = state[tag];
      if (mark == 2) return;
      if (mark == 1) fail("initialize " + at("outbound", _outbounds[tag]) + ": circular dependency: " + tag);
      mark = 1;
      auto it = dependencies.find(tag);
      if (it != dependencies.end()) {
        for (const auto& next : it->second) visit(next);
      }
      state[tag] = 2;
    };
    for (const auto& entry : dependencies) visit(entry.first);
  }

  // Calls itself for the sub rules of a logical rule, with nested set, and extends where so that
  // messages read "initialize rule[2]: sub rule[0]: ...". Nested rules carry conditions only; the
  // action and outbound belong to the outermost rule.
  void checkRouteRule(const Json& rule, const std::string& where, bool nested) {
    if (text(rule, "type") == "logical") {
      std::string mode = text(rule, "mode");
      if (mode != "and" && mode != "or") fail(where + ": unknown logical mode: " + mode);
      const Json& rules = array(rule, "rules");
      if (rules.empty()) fail(where + ": missing sub rules");
      for (std::size_t i = 0; i < rules.size(); ++i) checkRouteRule(rules[i], where + ": " + at("sub rule", i), true);
    } else if (has(rule, "type")) {
      fail(where + ": unknown rule type: " + text(rule, "type"));
    }
    checkDomainFields(rule, where);
    for (const auto& cidr : list(rule, "ip_cidr")) {
      // Either a prefix or a single address without a length is accepted.
      if (!parsePrefix(cidr) && !parseAddress(cidr)) fail(where + ": parse ip_cidr: invalid prefix: " + cidr);
    }
    for (const auto& protocol : list(rule, "protocol")) {
      if (!oneOf(protocol, kSniffProtocols)) fail(where + ": unknown protocol: " + protocol);
    }
    if (nested) {
      if (has(rule, "outbound") || has(rule, "action")) fail(where + ": sub rules take no action");
      // Returning here skips the default action below, which would demand an outbound.
      return;
    }
    std::string action = has(rule, "action") ? text(rule, "action") : "route";
    if (action == "route") {
      if (!has(rule, "outbound")) fail(where + ": missing outbound");
      if (!_outbounds.count(text(rule, "outbound"))) fail(where + ": outbound not found: " + text(rule, "outbound"));
    } else if (action == "reject" || action == "sniff" || action == "hijack-dns") {
      if (has(rule, "outbound")) fail(where + ": outbound is not allowed with action " + action);
    } else {
      fail(where + ": unknown rule action: " + action);
    }
  }

  void checkRoute() {
    const Json& route = section(_doc, "route");
    const Json& rules = array(route, "rules");
    for (std::size_t i = 0; i < rules.size(); ++i) checkRouteRule(rules[i], "initialize " + at("rule", i), false);
    // Both defaults are optional, but a name that is given must be known.
    if (has(route, "final") && !_outbounds.count(text(route, "final")))
      fail("initialize router: default outbound not found: " + text(route, "final"));
    if (has(route, "default_domain_resolver") && !_dnsServers.count(text(route, "default_domain_resolver")))
      fail("initialize router: default domain resolver not found: " + text(route, "default_domain_resolver"));
  }

  // Held by reference: the document must outlive the Checker, as it does in checkDocument.
  const Json& _doc;
  std::set<std::string> _ruleSets;
  std::set<std::string> _dnsServers;
  std::map<std::string, std::size_t> _outbounds;
};

}  // namespace

void ConfigCheck::checkDocument(const Json& document, const std::string& file) {
  // The decoder runs first because the Checker reads members on the assumption that their types
  // have been checked.
  ConfigDecoder::decode(document, file);
  Checker(document).run();
}

std::optional<std::string> ConfigCheck::checkText(const std::string& text, const std::string& file,
                                                  const std::set<std::string>& refused) {
  Json document;
  try {
    document = Json::parse(text);
  } catch (const Json::parse_error& error) {
    // error.byte counts from 1, so one is taken off, and the result is kept within the text. For
    // "{", a newline and two spaces before a bad x, byte 5 gives offset 4, row 2 (one newline
    // before it) and column 4 - 1 = 3.
    std::size_t offset = std::min<std::size_t>(error.byte ? error.byte - 1 : 0, text.size());
    std::size_t line = 1 + std::count(text.begin(), text.begin() + offset, '\n');
    std::size_t lineStart = text.rfind('\n', offset ? offset - 1 : 0);
    // Without an earlier newline the column is simply offset + 1, so an empty text reports row 1,
    // column 1.
    std::size_t column = lineStart == std::string::npos || offset == 0 ? offset + 1 : offset - lineStart;
    return "decode config at " + file + ": row " + std::to_string(line) + ", column " + std::to_string(column) +
           ": invalid JSON";
  }
  try {
    checkDocument(document, file);
  } catch (const ConfigError& error) {
    return std::string(error.what());
  }
  // Looked at only after the document has passed, so a problem in the file itself is reported
  // ahead of a refusal by tag.
  if (!refused.empty()) {
    const Json& outbounds = array(document, "outbounds");
    for (std::size_t i = 0; i < outbounds.size(); ++i) {
      auto tag = outbounds[i].find("tag");
      if (tag != outbounds[i].end() && tag->is_string() && refused.count(tag->get<std::string>()))
        return "initialize " + at("outbound", i) + ": create client: not supported by this build";
    }
  }
  return std::nullopt;
}

std::optional<std::string> ConfigCheck::checkFile(const std::string& path, const std::set<std::string>& refused) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "read config at " + path + ": open " + path + ": " + englishError(errno);
  std::ostringstream contents;
  contents << in.rdbuf();
  return checkText(contents.str(), path, refused);
}

}  // namespace standin
