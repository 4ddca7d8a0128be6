// The "dns" and "route" sections, and the user's own routing rules and chain proxies.
#include <algorithm>
#include <array>

#include "client/services/singbox/core_config_settings.h"
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/outbound_check.h"
#include "client/services/singbox/singbox_config_builder.h"
#include "client/services/singbox/text_forms.h"

namespace client {

namespace {

using Json = nlohmann::ordered_json;
namespace jt = json_text;

// The declared size has to follow the list: a larger one would add empty strings, which
// _buildRoute would copy into ip_cidr.
constexpr std::array<std::string_view, 10> kPresetDirectCidrs{
    "17.0.0.0/8",       "63.92.224.0/19",  "65.199.22.0/23",  "139.178.128.0/18", "144.178.0.0/19",
    "144.178.36.0/22",  "144.178.48.0/20", "192.35.50.0/24",  "198.183.17.0/24",  "205.180.175.0/24"};

// The chosen word becomes the rule's key as it stands, so each entry must be a field name the core
// knows. The comparison is case-sensitive: "Domain" finds no match and its rule is skipped.
constexpr std::array<std::string_view, 6> kRuleTypes{"domain",  "domain_suffix", "domain_keyword",
                                                     "ip_cidr", "process_name",  "package_name"};

// Pass byName as false for each member of dns-resolver. Otherwise looking up that server's name
// would need the very group it belongs to.
Json server(std::string_view type, std::string_view tag, const std::string& address, bool byName) {
  Json entry = Json::object();
  entry["type"] = type;
  entry["tag"] = tag;
  entry["server"] = address;
  // Servers given by host name resolve it through the group of servers given by address.
  if (byName) entry["domain_resolver"] = "dns-resolver";
  return entry;
}

// Members are tags, not entries, so each has to match a server that _buildDns adds.
Json group(std::string_view tag, std::initializer_list<std::string_view> members) {
  Json entry = Json::object();
  entry["type"] = "group";
  entry["tag"] = tag;
  Json list = Json::array();
  for (auto member : members) list.push_back(member);
  entry["servers"] = std::move(list);
  return entry;
}

// Used by both the "dns" and the "route" section, so a name that is sent direct is also looked up
// through dns-local. Changing the lists for one section alone would split the two decisions.
Json presetDirectLists(const CoreConfigSettings& s) {
  Json lists = Json::object();
  lists["domain"] = s.presetDirectDomain;
  lists["domain_suffix"] = s.presetDirectDomainSuffix;
  lists["domain_keyword"] = s.presetDirectDomainKeyword;
  return lists;
}

// The rule's own ipv4_only takes the place of the section's prefer_ipv4 for the names it matches.
Json withLocalServer(Json rule) {
  rule["server"] = "dns-local";
  rule["strategy"] = "ipv4_only";
  return rule;
}

Json ruleTo(Json rule, std::string_view outbound) {
  rule["outbound"] = outbound;
  return rule;
}

// Splits at commas and newlines, trims the pieces and drops empty ones: "a.com, b.com\n" gives
// "a.com" and "b.com". The loop also runs with start equal to the size, where substr still allows
// an empty piece, so a trailing separator or an empty value ends without an error.
std::vector<std::string> splitItems(const std::string& value) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t cut = value.find_first_of(",\n", start);
    std::size_t end = cut == std::string::npos ? value.size() : cut;
    std::string piece = jt::trim(std::string_view(value).substr(start, end - start));
    if (!piece.empty()) items.push_back(std::move(piece));
    start = end + 1;
  }
  return items;
}

bool isDisabled(const Json& entry) { return jt::isFalse(jt::member(entry, "enabled")); }

}  // namespace

// The core takes the first DNS rule that matches, so the order below is part of the behaviour:
// local names first, then with tun the exceptions, the refused query types and last the catch-all
// for fake addresses. What matches nothing goes to dns-local.
SingboxConfigBuilder::Json SingboxConfigBuilder::_buildDns(bool tun, const CoreConfigSettings& s) {
  Json servers = Json::array();
  servers.push_back(group("dns-local", {"dns-udp-ten", "dns-udp-ali", "dns-doh-ten", "dns-doh-ali", "dns-doh-360",
                                        "dns-doh-one", "dns-dot-ten", "dns-dot-ali"}));
  // Only servers given by address may stand here, because this group resolves the names of the
  // others.
  servers.push_back(group("dns-resolver", {"dns-doh-ten", "dns-doh-ali", "dns-udp-ten", "dns-udp-ali"}));
  servers.push_back(server("https", "dns-doh-ten", s.dohTen, false));
  servers.push_back(server("https", "dns-doh-ali", s.dohAli, false));
  servers.push_back(server("https", "dns-doh-360", s.doh360, true));
  servers.push_back(server("https", "dns-doh-one", s.dohOne, true));
  servers.push_back(server("udp", "dns-udp-ali", s.dohAli, false));
  servers.push_back(server("udp", "dns-udp-ten", s.udpTen, false));
  servers.push_back(server("tls", "dns-dot-ten", s.dotTen, true));
  servers.push_back(server("tls", "dns-dot-ali", s.dotAli, true));
  if (tun) {
    Json fake = Json::object();
    fake["type"] = "fakeip";
    fake["tag"] = "dns-fakeip";
    fake["inet4_range"] = "198.18.0.0/15";
    servers.push_back(std::move(fake));
  }

  Json rules = Json::array();
  rules.push_back(withLocalServer({{"rule_set", "geosite-cn"}}));
  rules.push_back(withLocalServer(presetDirectLists(s)));
  if (tun) {
    // Names that must see real addresses although the fake-address rule follows.
    Json real = Json::object();
    real["domain"] = s.tunRealDomain;
    real["domain_suffix"] = s.tunRealDomainSuffix;
    // The core sees ^stun\..+ after C++ unescaping: stun.example.com matches, mystun.example.com
    // does not.
    real["domain_regex"] = Json::array({"^stun\\..+"});
    rules.push_back(withLocalServer(std::move(real)));
    // HTTPS and SVCB answers can carry address hints of their own. Refusing them leaves
    // applications with A and AAAA queries, which the next rule answers.
    Json reject = Json::object();
    reject["query_type"] = Json::array({"HTTPS", "SVCB"});
    reject["action"] = "reject";
    rules.push_back(std::move(reject));
    Json fake = Json::object();
    // AAAA is caught as well although the pool holds only IPv4 addresses: left out, it would fall
    // through to the final server and could return a real address.
    fake["query_type"] = Json::array({"A", "AAAA"});
    fake["server"] = "dns-fakeip";
    fake["strategy"] = "ipv4_only";
    rules.push_back(std::move(fake));
  }

  Json dns = Json::object();
  dns["servers"] = std::move(servers);
  dns["rules"] = std::move(rules);
  dns["final"] = "dns-local";
  dns["strategy"] = "prefer_ipv4";
  return dns;
}

SingboxConfigBuilder::Json SingboxConfigBuilder::_ruleSetEntry(const std::string& tag, const std::string& fileName,
                                                               const std::string& dataDir) {
  Json entry = Json::object();
  entry["tag"] = tag;
  entry["type"] = "local";
  entry["format"] = "binary";
  entry["path"] = dataDir + "/" + fileName;
  return entry;
}

// Rules are tried from top to bottom and the first one that picks an outbound decides. Moving a
// block therefore changes which of the user's rules, the global mode and the presets wins.
SingboxConfigBuilder::Json SingboxConfigBuilder::_buildRoute(bool tun, const std::vector<Json>& routingRules,
                                                             const std::string& dataDir,
                                                             const CoreConfigSettings& settings) {
  Json rules = Json::array();
  if (tun) {
    // Sniffing has to come first: the next rule matches on the protocol that it detects.
    rules.push_back({{"action", "sniff"}});
    Json hijack = Json::object();
    hijack["protocol"] = "dns";
    hijack["action"] = "hijack-dns";
    rules.push_back(std::move(hijack));
    rules.push_back(ruleTo({{"ip_cidr", Json::array({"198.18.0.0/15"})}}, outbound_tag::selector));
  }
  rules.push_back(ruleTo({{"ip_is_private", true}}, outbound_tag::direct));
  // The user's rules stand before the presets, so a "proxy" rule for a preset domain wins, but
  // after the private addresses, which stay direct whatever the user enters.
  for (auto& rule : _buildCustomRouteRules(routingRules)) rules.push_back(std::move(rule));
  // In global mode the user's "direct" and "block" rules above still apply, while the direct
  // presets below are no longer reached.
  rules.push_back(ruleTo({{"clash_mode", "global"}}, outbound_tag::selector));

  Json cidrs = Json::array();
  for (auto cidr : kPresetDirectCidrs) cidrs.push_back(cidr);
  // Either half is enough for a match: a connection known only by its address can still go direct
  // through the ranges.
  Json presets = Json::object();
  presets["type"] = "logical";
  presets["mode"] = "or";
  presets["rules"] = Json::array({presetDirectLists(settings), Json{{"ip_cidr", std::move(cidrs)}}});
  rules.push_back(ruleTo(std::move(presets), outbound_tag::direct));
  rules.push_back(ruleTo({{"rule_set", "geosite-cn"}}, outbound_tag::direct));
  rules.push_back(ruleTo({{"rule_set", "geoip-cn"}}, outbound_tag::direct));

  Json route = Json::object();
  route["final"] = outbound_tag::selector;
  // Binds the core's own connections to the real network interface. Without it they could be
  // routed back into the tun interface and loop.
  if (tun) route["auto_detect_interface"] = true;
  route["default_domain_resolver"] = "dns-local";
  route["rules"] = std::move(rules);
  // The rules of the "dns" section refer to these tags too, so a renamed tag has to change in both
  // sections.
  route["rule_set"] = Json::array({_ruleSetEntry("geoip-cn", "geoip-cn.srs", dataDir),
                                   _ruleSetEntry("geosite-cn", "geosite-cn.srs", dataDir)});
  return route;
}

// Turns type "domain_suffix", value "a.com, b.com" and outbound "direct" into a rule with
// domain_suffix ["a.com", "b.com"] and the direct tag. Entries that are disabled, of an unknown
// type or without items are skipped silently, and the rest keep their order.
std::vector<SingboxConfigBuilder::Json> SingboxConfigBuilder::_buildCustomRouteRules(const std::vector<Json>& entries) {
  std::vector<Json> result;
  for (const auto& entry : entries) {
    if (isDisabled(entry)) continue;
    std::string type = jt::trim(jt::text(entry, "type"));
    if (std::find(kRuleTypes.begin(), kRuleTypes.end(), type) == kRuleTypes.end()) continue;
    std::vector<std::string> items = splitItems(jt::text(entry, "value"));
    if (items.empty()) continue;
    Json rule = Json::object();
    rule[type] = std::move(items);
    std::string outbound = jt::text(entry, "outbound", "proxy");
    // Blocking is an action of the rule, not an outbound. Words other than "block" and "direct"
    // lead to the selector.
    if (outbound == "block") {
      rule["action"] = "reject";
    } else {
      rule["outbound"] = outbound == "direct" ? outbound_tag::direct : outbound_tag::selector;
    }
    result.push_back(std::move(rule));
  }
  return result;
}

// Returns the outbounds and their tags in step: the tag at a position belongs to the outbound at
// the same position. Incomplete, duplicate and reserved entries are skipped without a report; only
// a refusal by OutboundCheck reaches leftOut.
std::pair<std::vector<SingboxConfigBuilder::Json>, std::vector<std::string>> SingboxConfigBuilder::_buildChainProxyOutbounds(
    const std::vector<Json>& entries, const std::set<std::string>& detourCandidates,
    std::vector<LeftOutEntry>* leftOut) {
  std::vector<Json> outbounds;
  std::vector<std::string> tags;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const Json& entry = entries[index];
    if (isDisabled(entry)) continue;
    std::string name = jt::trim(jt::text(entry, "name"));
    std::string host = jt::trim(jt::text(entry, "server"));
    const Json* portValue = jt::member(entry, "port");
    // A port that is missing or is no integer becomes 0 and fails the range test below.
    std::int64_t port = portValue ? jt::intValue(*portValue).value_or(0) : 0;
    if (name.empty() || host.empty() || port < 1 || port > 65535) continue;
    // The first accepted entry of a name wins. A refused one never enters tags, so a later entry
    // may still use its name.
    if (std::find(tags.begin(), tags.end(), name) != tags.end() || detourCandidates.count(name)) continue;
    // A reserved tag (the selector, "direct", a region group not written this time) would
    // clash with an outbound of ours or with one a later start writes.
    if (NodeTags::isReserved(name)) continue;

    bool http = asciiLower(jt::text(entry, "type", "socks")) == "http";
    std::string detour = jt::trim(jt::text(entry, "detour"));
    // Tags made here are not added to detourCandidates, so a chain proxy cannot name itself or
    // another chain proxy as its detour and no loop of detours arises.
    if (!detourCandidates.count(detour)) detour = std::string(outbound_tag::autoSelect);

    Json outbound = Json::object();
    outbound["type"] = http ? "http" : "socks";
    outbound["tag"] = name;
    outbound["server"] = host;
    outbound["server_port"] = port;
    if (!http) outbound["version"] = "5";
    std::string username = jt::text(entry, "username");
    std::string password = jt::text(entry, "password");
    if (!username.empty()) outbound["username"] = username;
    if (!password.empty()) outbound["password"] = password;
    outbound["detour"] = detour;
    // The user's own entry is held to the core's rules like any node: one the core would refuse
    // must not stop the nodes.
    if (auto problem = OutboundCheck::problem(outbound)) {
      // The index is the position in entries, counting the skipped ones, so the caller can find
      // the user's entry again.
      if (leftOut) leftOut->push_back({true, index, name, *problem});
      continue;
    }
    outbounds.push_back(std::move(outbound));
    tags.push_back(std::move(name));
  }
  return {std::move(outbounds), std::move(tags)};
}

}  // namespace client
