#pragma once
// The deployment's choices for the core configuration: public resolvers, the NTP server, the
// connectivity-test URL and the preset direct lists (section "core_config" of the settings). A
// value of the build: the configuration inputs carry one, and the home engine keeps the test URL.
#include <string>
#include <vector>

namespace client {

struct CoreConfigSettings {
  std::string ntpServer;
  std::string connectivityTestUrl;
  std::string dohTen, dohAli, doh360, dohOne, udpTen, dotTen, dotAli;
  std::vector<std::string> presetDirectDomain, presetDirectDomainSuffix, presetDirectDomainKeyword;
  std::vector<std::string> tunRealDomain, tunRealDomainSuffix;

  // As the deployment settings have them.
  static CoreConfigSettings fromDeployment();
};

}  // namespace client
