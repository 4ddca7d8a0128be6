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

#include "client/services/singbox/core_config_settings.h"
#include "client/services/singbox/node_record.h"

namespace client {

class ConfigWriter;
class PrettyJsonWriter;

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
  // Positions in `nodes` of the nodes whose outbound the core's check refused by name: left out
  // without being judged again.
  std::set<std::size_t> refusedNodes;
  // The deployment's resolvers, NTP server, connectivity-test URL and preset lists.
  CoreConfigSettings settings = CoreConfigSettings::fromDeployment();
};

// A node or chain proxy that the document leaves out, and why.
struct LeftOutEntry {
  bool chainProxy = false;
  // Its position in the node list or the chain-proxy list.
  std::size_t index = 0;
  // The node's tag or the chain proxy's name, as the user knows it.
  std::string name;
  std::string reason;
};

struct SingboxConfig {
  std::string text;
  std::vector<LeftOutEntry> leftOut;
  // Where the node outbounds begin among "outbounds", and the node positions they come from.
  std::size_t firstNodeOutbound = 0;
  std::vector<std::size_t> writtenNodes;

  // The node position of outbounds[outbound], when that is a node's outbound.
  std::optional<std::size_t> nodeAt(std::size_t outbound) const;
};

class SingboxConfigBuilder {
 public:
  // The configuration, pretty-printed with two spaces per level, UTF-8 unescaped.
  static std::string buildConfigForNodes(const SingboxConfigInputs& inputs);
  // The same, with what it left out: every node and chain proxy holding a value the core would
  // refuse stays out, so that the others still run.
  static SingboxConfig build(const SingboxConfigInputs& inputs);
  // One warning line per entry left out, naming it and the reason.
  static void logLeftOut(const std::vector<LeftOutEntry>& leftOut);

 private:
  friend struct SingboxConfigBuilderProbe;
  using Json = nlohmann::ordered_json;

  static SingboxConfig _writeSingboxConfigForNodes(const SingboxConfigInputs& inputs, PrettyJsonWriter& out);
  // Writes the node's outbound; answers why the node cannot be written instead (a value the
  // conversion cannot carry), in which case what was written is to be thrown away.
  static std::optional<std::string> _writeOutboundFromNode(const NodeRecord& node, const std::string& tag,
                                                           ConfigWriter& out);
  static std::vector<Json> _buildCustomRouteRules(const std::vector<Json>& rules);
  // Chain proxies the core would refuse are appended to `leftOut` when it is given.
  static std::pair<std::vector<Json>, std::vector<std::string>> _buildChainProxyOutbounds(
      const std::vector<Json>& proxies, const std::set<std::string>& detourCandidates,
      std::vector<LeftOutEntry>* leftOut = nullptr);
  static Json _buildDns(bool tun, const CoreConfigSettings& settings);
  static Json _buildRoute(bool tun, const std::vector<Json>& routingRules, const std::string& dataDir,
                          const CoreConfigSettings& settings);
  static Json _ruleSetEntry(const std::string& tag, const std::string& fileName, const std::string& dataDir);
};

}  // namespace client
