#include "client/services/singbox/singbox_config_builder.h"

#include "client/services/singbox/core_config_settings.h"
#include "client/services/singbox/node_tags.h"

namespace client {

namespace {

using Json = nlohmann::ordered_json;

// A list of texts moved into JSON: converting the vector itself would copy every text.
Json textArray(std::vector<std::string> texts) {
  Json::array_t values;
  values.reserve(texts.size());
  for (auto& text : texts) values.emplace_back(std::move(text));
  return Json(std::move(values));
}

Json urlTestGroup(std::string_view tag, std::vector<std::string> members, bool interruptExisting) {
  Json group = Json::object();
  group["type"] = "urltest";
  group["tag"] = tag;
  group["outbounds"] = textArray(std::move(members));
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
  std::vector<std::string> tags = NodeTags::nodeTags(in.nodes);

  std::vector<Json> nodeOutbounds;
  nodeOutbounds.reserve(in.nodes.size());
  for (std::size_t i = 0; i < in.nodes.size(); ++i) nodeOutbounds.push_back(_buildOutboundFromNode(in.nodes[i], tags[i]));

  std::vector<std::string> regionTags;
  std::vector<Json> regionGroups;
  if (in.showRegionGroups) {
    // Each tag is looked at once for all the rows.
    std::vector<unsigned> regions;
    regions.reserve(tags.size());
    for (const auto& tag : tags) regions.push_back(NodeTags::regionMatches(tag));
    for (std::size_t row = 0; row < regionGroupPatterns.size(); ++row) {
      std::vector<std::string> members;
      for (std::size_t i = 0; i < tags.size(); ++i) {
        if (regions[i] >> row & 1u) members.push_back(tags[i]);
      }
      if (members.empty()) continue;
      regionTags.emplace_back(regionGroupPatterns[row].tag);
      regionGroups.push_back(urlTestGroup(regionGroupPatterns[row].tag, std::move(members), false));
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
  outbounds.get_ref<Json::array_t&>().reserve(4 + regionGroups.size() + chainOutbounds.size() + nodeOutbounds.size());
  Json selector = Json::object();
  selector["type"] = "selector";
  selector["tag"] = outbound_tag::selector;
  selector["outbounds"] = textArray(std::move(selectorMembers));
  selector["interrupt_exist_connections"] = true;
  outbounds.push_back(std::move(selector));
  // The tags' last use.
  outbounds.push_back(urlTestGroup(outbound_tag::autoSelect, std::move(tags), true));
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
