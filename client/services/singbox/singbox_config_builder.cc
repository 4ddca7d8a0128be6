#include "client/services/singbox/singbox_config_builder.h"

#include "client/services/singbox/core_config_settings.h"
#include "client/services/singbox/node_tags.h"

namespace client {

namespace {

using Json = nlohmann::ordered_json;

Json urlTestGroup(std::string_view tag, const std::vector<std::string>& members, bool interruptExisting) {
  Json group = Json::object();
  group["type"] = "urltest";
  group["tag"] = tag;
  group["outbounds"] = members;
  group["url"] = CoreConfigSettings::instance().connectivityTestUrl;
  group["interval"] = "10m";
  group["tolerance"] = 150;
  group["idle_timeout"] = "30m";
  group["interrupt_exist_connections"] = interruptExisting;
  return group;
}

Json plainOutbound(std::string_view type) {
  Json outbound = Json::object();
  outbound["type"] = type;
  outbound["tag"] = type;
  return outbound;
}

}  // namespace

const std::string& SingboxConfigBuilder::connectivityTestUrl() {
  return CoreConfigSettings::instance().connectivityTestUrl;
}

std::string SingboxConfigBuilder::buildConfigForNodes(const SingboxConfigInputs& inputs) {
  // Malformed UTF-8 from a node name must not throw halfway through a core start.
  return _buildSingboxConfigForNodes(inputs).dump(2, ' ', false, Json::error_handler_t::replace);
}

SingboxConfigBuilder::Json SingboxConfigBuilder::_buildSingboxConfigForNodes(const SingboxConfigInputs& in) {
  const auto& settings = CoreConfigSettings::instance();
  const std::vector<std::string> tags = NodeTags::nodeTags(in.nodes);

  std::vector<Json> nodeOutbounds;
  nodeOutbounds.reserve(in.nodes.size());
  for (std::size_t i = 0; i < in.nodes.size(); ++i) nodeOutbounds.push_back(_buildOutboundFromNode(in.nodes[i], tags[i]));

  std::vector<std::string> regionTags;
  std::vector<Json> regionGroups;
  if (in.showRegionGroups) {
    for (std::size_t row = 0; row < regionGroupPatterns.size(); ++row) {
      std::vector<std::string> members;
      for (const auto& tag : tags) {
        if (NodeTags::matchesRegion(row, tag)) members.push_back(tag);
      }
      if (members.empty()) continue;
      regionTags.emplace_back(regionGroupPatterns[row].tag);
      regionGroups.push_back(urlTestGroup(regionGroupPatterns[row].tag, members, false));
    }
  }

  // Only chain proxies look names up here: a long list is not copied into a set for nothing.
  std::set<std::string> detourCandidates;
  if (!in.chainProxies.empty()) {
    detourCandidates.insert(tags.begin(), tags.end());
    detourCandidates.emplace(outbound_tag::autoSelect);
    detourCandidates.insert(regionTags.begin(), regionTags.end());
  }
  auto [chainOutbounds, chainTags] = _buildChainProxyOutbounds(in.chainProxies, detourCandidates);

  Json doc = Json::object();
  doc["log"] = {{"level", "warn"}};

  Json ntp = Json::object();
  ntp["enabled"] = true;
  ntp["server"] = settings.ntpServer;
  ntp["server_port"] = 123;
  ntp["interval"] = "30m";
  doc["ntp"] = std::move(ntp);

  Json cacheFile = Json::object();
  cacheFile["enabled"] = true;
  cacheFile["path"] = in.cacheFilePath ? *in.cacheFilePath : in.dataDir + "/cache.db";
  cacheFile["store_fakeip"] = true;
  Json clashApi = Json::object();
  // Loopback only, whatever the LAN setting says; the secret keeps other local users out.
  clashApi["external_controller"] = "127.0.0.1:" + std::to_string(in.clashApiPort);
  clashApi["secret"] = in.clashApiSecret;
  Json experimental = Json::object();
  experimental["cache_file"] = std::move(cacheFile);
  experimental["clash_api"] = std::move(clashApi);
  doc["experimental"] = std::move(experimental);

  doc["dns"] = _buildDns(in.tun);

  Json inbounds = Json::array();
  if (in.tun) {
    Json tunIn = Json::object();
    tunIn["type"] = "tun";
    tunIn["tag"] = "tun-in";
    tunIn["address"] = Json::array({"172.19.0.1/30"});
    tunIn["auto_route"] = true;
    tunIn["mtu"] = 9000;
    tunIn["strict_route"] = false;
    tunIn["stack"] = "mixed";
    tunIn["sniff"] = false;
    tunIn["sniff_override_destination"] = false;
    inbounds.push_back(std::move(tunIn));
  }
  Json mixedIn = Json::object();
  mixedIn["type"] = "mixed";
  mixedIn["tag"] = "mixed-in";
  mixedIn["listen"] = in.allowLan ? "0.0.0.0" : "127.0.0.1";
  mixedIn["listen_port"] = in.mixedPort;
  inbounds.push_back(std::move(mixedIn));
  doc["inbounds"] = std::move(inbounds);

  std::vector<std::string> selectorMembers{std::string(outbound_tag::autoSelect)};
  selectorMembers.insert(selectorMembers.end(), chainTags.begin(), chainTags.end());
  selectorMembers.insert(selectorMembers.end(), regionTags.begin(), regionTags.end());
  selectorMembers.insert(selectorMembers.end(), tags.begin(), tags.end());

  Json outbounds = Json::array();
  Json selector = Json::object();
  selector["type"] = "selector";
  selector["tag"] = outbound_tag::selector;
  selector["outbounds"] = std::move(selectorMembers);
  selector["interrupt_exist_connections"] = true;
  outbounds.push_back(std::move(selector));
  outbounds.push_back(urlTestGroup(outbound_tag::autoSelect, tags, true));
  for (auto& group : regionGroups) outbounds.push_back(std::move(group));
  for (auto& chain : chainOutbounds) outbounds.push_back(std::move(chain));
  for (auto& node : nodeOutbounds) outbounds.push_back(std::move(node));
  outbounds.push_back(plainOutbound(outbound_tag::direct));
  outbounds.push_back(plainOutbound(outbound_tag::block));
  doc["outbounds"] = std::move(outbounds);

  doc["route"] = _buildRoute(in.tun, in.routingRules, in.dataDir);
  return doc;
}

}  // namespace client
