/*
 * Reads the deployment's "core_config" section into a plain struct of texts and lists. Two lenient
 * readers do the work: a missing entry or one of the wrong type leaves its field empty and raises
 * no error. Resolver addresses come from the nested "dns" object, the rest from the section
 * itself.
 */
#include "client/services/singbox/core_config_settings.h"

#include "app_info/app_info.h"

namespace client {

namespace {

std::string textAt(const nlohmann::ordered_json& section, const char* key) {
  auto it = section.find(key);
  return it != section.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps the order of the array and drops items that are not strings: ["a", 1, "b"] gives "a" and
// "b".
std::vector<std::string> listAt(const nlohmann::ordered_json& section, const char* key) {
  std::vector<std::string> result;
  auto it = section.find(key);
  if (it == section.end() || !it->is_array()) return result;
  for (const auto& item : *it) {
    if (item.is_string()) result.push_back(item.get<std::string>());
  }
  return result;
}

}  // namespace

CoreConfigSettings CoreConfigSettings::fromDeployment() {
  const auto& section = app_info::section("core_config");
  // Static, since dns below is a reference that may bind to it; with this empty object each
  // resolver lookup simply finds nothing.
  static const nlohmann::ordered_json noDns = nlohmann::ordered_json::object();
  auto dnsIt = section.find("dns");
  const auto& dns = dnsIt != section.end() && dnsIt->is_object() ? *dnsIt : noDns;
  CoreConfigSettings s;
  s.ntpServer = textAt(section, "ntp_server");
  s.connectivityTestUrl = textAt(section, "connectivity_test_url");
  s.dohTen = textAt(dns, "doh_ten");
  s.dohAli = textAt(dns, "doh_ali");
  s.doh360 = textAt(dns, "doh_360");
  s.dohOne = textAt(dns, "doh_one");
  s.udpTen = textAt(dns, "udp_ten");
  s.dotTen = textAt(dns, "dot_ten");
  s.dotAli = textAt(dns, "dot_ali");
  s.presetDirectDomain = listAt(section, "preset_direct_domain");
  s.presetDirectDomainSuffix = listAt(section, "preset_direct_domain_suffix");
  s.presetDirectDomainKeyword = listAt(section, "preset_direct_domain_keyword");
  s.tunRealDomain = listAt(section, "tun_real_domain");
  s.tunRealDomainSuffix = listAt(section, "tun_real_domain_suffix");
  return s;
}

}  // namespace client
