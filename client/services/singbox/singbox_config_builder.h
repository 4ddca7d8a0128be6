#pragma once
// Builds the proxy core's JSON configuration from the node list and the user's settings.
// Pure: it reads no preference, file, clock or random source, so equal inputs give byte-equal
// text (the control API secret is one of the inputs, drawn by the caller for every start).
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/singbox/node_record.h"

namespace client {

class ConfigWriter;

struct SingboxConfigInputs {
  // Their order fixes the order of tags, node outbounds and group members.
  NodeList nodes;
  bool allowLan = false;
  // None means dataDir + "/cache.db".
  std::optional<std::string> cacheFilePath;
  // Enabled chain proxies as ChainProxyStore::loadForConfig gives them.
  std::vector<nlohmann::ordered_json> chainProxies;
  int clashApiPort = 0;
  // Enabled routing rules as RoutingRuleStore::loadForConfig gives them.
  std::vector<nlohmann::ordered_json> routingRules;
  bool tun = false;
  int mixedPort = 0;
  // The application-support directory without a trailing separator.
  std::string dataDir;
  bool showRegionGroups = true;
  // Bearer secret of the control API for this core start; never logged.
  std::string clashApiSecret;
};

class SingboxConfigBuilder {
 public:
  // The configuration, pretty-printed with two spaces per level, UTF-8 unescaped.
  static std::string buildConfigForNodes(const SingboxConfigInputs& inputs);

  // The plain-HTTP URL answering 204 that the automatic groups and delay tests use.
  static const std::string& connectivityTestUrl();

 private:
  friend struct SingboxConfigBuilderProbe;
  using Json = nlohmann::ordered_json;

  // The document and a node's outbound as JSON values: the same description as the text,
  // given to a JsonTreeWriter.
  static Json _buildSingboxConfigForNodes(const SingboxConfigInputs& inputs);
  static Json _buildOutboundFromNode(const NodeRecord& node, const std::string& tag);

  static void _writeSingboxConfigForNodes(const SingboxConfigInputs& inputs, ConfigWriter& out);
  static void _writeOutboundFromNode(const NodeRecord& node, const std::string& tag, ConfigWriter& out);
  static std::vector<Json> _buildCustomRouteRules(const std::vector<Json>& rules);
  static std::pair<std::vector<Json>, std::vector<std::string>> _buildChainProxyOutbounds(
      const std::vector<Json>& proxies, const std::set<std::string>& detourCandidates);
  static Json _buildDns(bool tun);
  static Json _buildRoute(bool tun, const std::vector<Json>& routingRules, const std::string& dataDir);
  static Json _ruleSetEntry(const std::string& tag, const std::string& fileName, const std::string& dataDir);
};

}  // namespace client
