#include "client/services/singbox/singbox_config_builder.h"

#include "client/services/app_logger.h"
#include "client/services/outside_text.h"
#include "client/services/singbox/config_writer.h"
#include "client/services/singbox/core_config_settings.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/outbound_check.h"

namespace client {

namespace {

template <typename Texts>
void writeUrlTestGroup(ConfigWriter& out, std::string_view tag, const Texts& members, bool interruptExisting,
                       const std::string& testUrl) {
  out.beginObject();
  out.text("type", "urltest");
  out.text("tag", tag);
  out.texts("outbounds", members);
  out.text("url", testUrl);
  out.text("interval", "10m");
  out.number("tolerance", 150);
  out.text("idle_timeout", "30m");
  out.flag("interrupt_exist_connections", interruptExisting);
  out.end();
}

// The nodes whose text sizes that of a long list.
constexpr std::size_t kSizingNodes = 64;

void writePlainOutbound(ConfigWriter& out, std::string_view type) {
  out.beginObject();
  out.text("type", type);
  out.text("tag", type);
  out.end();
}

}  // namespace

std::string SingboxConfigBuilder::buildConfigForNodes(const SingboxConfigInputs& inputs) {
  return build(inputs).text;
}

SingboxConfig SingboxConfigBuilder::build(const SingboxConfigInputs& inputs) {
  // Malformed UTF-8 from a node name must not throw halfway through a core start: the writer
  // replaces it as the library's dump does.
  PrettyJsonWriter out;
  SingboxConfig config = _writeSingboxConfigForNodes(inputs, out);
  config.text = out.take();
  return config;
}

std::optional<std::size_t> SingboxConfig::nodeAt(std::size_t outbound) const {
  if (outbound < firstNodeOutbound || outbound - firstNodeOutbound >= writtenNodes.size()) return std::nullopt;
  return writtenNodes[outbound - firstNodeOutbound];
}

void SingboxConfigBuilder::logLeftOut(const std::vector<LeftOutEntry>& leftOut) {
  for (const auto& entry : leftOut) {
    appLogger.w(std::string("[SingboxConfig] ") + (entry.chainProxy ? "chain proxy" : "node") + " \"" +
                forLog(entry.name) + "\" left out: " + forLog(entry.reason));
  }
}

SingboxConfig SingboxConfigBuilder::_writeSingboxConfigForNodes(const SingboxConfigInputs& in,
                                                               PrettyJsonWriter& document) {
  ConfigWriter& out = document;
  const CoreConfigSettings& settings = in.settings;
  // Tags are those of the whole list, so that a node keeps its tag (and the user's choice of it)
  // whether or not another one is left out.
  const std::vector<std::string> allTags = NodeTags::nodeTags(in.nodes);
  SingboxConfig result;
  std::vector<std::string_view> tags;
  tags.reserve(allTags.size());
  // The node outbounds follow the groups, which name only the nodes written: each is written
  // ahead of its place and judged from the values as they are written, and one that the core
  // would refuse is taken back out of the text again.
  PrettyJsonWriter nodeOutbounds(PrettyJsonWriter::AfterValueInArray{2});
  CheckedOutboundWriter checked(nodeOutbounds);
  for (std::size_t i = 0; i < in.nodes.size(); ++i) {
    std::optional<std::string> problem;
    if (in.refusedNodes.count(i)) {
      problem = "refused by the core's check";
    } else {
      checked.next();
      problem = _writeOutboundFromNode(in.nodes[i], allTags[i], checked);
      if (!problem) problem = checked.problem();
      if (problem) checked.takeBack();
    }
    // The text of a long list grows once, to about what its first nodes take a node.
    if (i + 1 == kSizingNodes && in.nodes.size() > 2 * kSizingNodes)
      nodeOutbounds.reserve(nodeOutbounds.size() / kSizingNodes * in.nodes.size() * 9 / 8);
    if (problem) {
      result.leftOut.push_back({false, i, allTags[i], std::move(*problem)});
      continue;
    }
    result.writtenNodes.push_back(i);
    tags.push_back(allTags[i]);
  }

  // The members of each region row in node order; rows without members are not written.
  std::vector<std::string_view> regionTags;
  std::vector<std::vector<std::string_view>> regionMembers;
  if (in.showRegionGroups) {
    std::array<std::vector<std::string_view>, regionGroupPatterns.size()> rows;
    // Each tag is looked at once for all the rows.
    for (const auto& tag : tags) {
      const unsigned matches = NodeTags::regionMatches(tag);
      for (std::size_t row = 0; row < rows.size(); ++row) {
        if (matches >> row & 1u) rows[row].push_back(tag);
      }
    }
    for (std::size_t row = 0; row < rows.size(); ++row) {
      if (rows[row].empty()) continue;
      regionTags.push_back(regionGroupPatterns[row].tag);
      regionMembers.push_back(std::move(rows[row]));
    }
  }

  // Only chain proxies look names up here: a long list is not copied into a set for nothing.
  std::set<std::string> detourCandidates;
  if (!in.chainProxies.empty()) {
    for (auto tag : tags) detourCandidates.emplace(tag);
    detourCandidates.emplace(outbound_tag::autoSelect);
    for (auto tag : regionTags) detourCandidates.emplace(tag);
  }
  auto [chainOutbounds, chainTags] = _buildChainProxyOutbounds(in.chainProxies, detourCandidates, &result.leftOut);

  out.beginObject();
  out.object("log");
  out.text("level", "warn");
  out.end();

  out.object("ntp");
  out.flag("enabled", true);
  out.text("server", settings.ntpServer);
  out.number("server_port", 123);
  out.text("interval", "30m");
  out.end();

  out.object("experimental");
  out.object("cache_file");
  out.flag("enabled", true);
  out.text("path", in.cacheFilePath ? *in.cacheFilePath : in.dataDir + "/cache.db");
  out.flag("store_fakeip", true);
  out.end();
  out.object("clash_api");
  // Loopback only, whatever the LAN setting says; the secret keeps other local users out.
  out.text("external_controller", "127.0.0.1:" + std::to_string(in.clashApiPort));
  out.text("secret", in.clashApiSecret);
  out.end();
  out.end();

  out.copy("dns", _buildDns(in.tun, settings));

  out.array("inbounds");
  if (in.tun) {
    out.beginObject();
    out.text("type", "tun");
    out.text("tag", "tun-in");
    out.texts("address", std::initializer_list<std::string_view>{"172.19.0.1/30"});
    out.flag("auto_route", true);
    out.number("mtu", 9000);
    out.flag("strict_route", false);
    out.text("stack", "mixed");
    out.flag("sniff", false);
    out.flag("sniff_override_destination", false);
    out.end();
  }
  out.beginObject();
  out.text("type", "mixed");
  out.text("tag", "mixed-in");
  out.text("listen", in.allowLan ? "0.0.0.0" : "127.0.0.1");
  out.number("listen_port", in.mixedPort);
  out.end();
  out.end();

  out.array("outbounds");
  out.beginObject();
  out.text("type", "selector");
  out.text("tag", outbound_tag::selector);
  out.array("outbounds");
  out.text(outbound_tag::autoSelect);
  for (const auto& tag : chainTags) out.text(tag);
  for (const auto& tag : regionTags) out.text(tag);
  for (const auto& tag : tags) out.text(tag);
  out.end();
  out.flag("interrupt_exist_connections", true);
  out.end();
  writeUrlTestGroup(out, outbound_tag::autoSelect, tags, true, settings.connectivityTestUrl);
  for (std::size_t i = 0; i < regionTags.size(); ++i) {
    writeUrlTestGroup(out, regionTags[i], regionMembers[i], false, settings.connectivityTestUrl);
  }
  for (const auto& chain : chainOutbounds) out.copy(chain);
  result.firstNodeOutbound = 2 + regionTags.size() + chainOutbounds.size();
  document.splice(nodeOutbounds);
  writePlainOutbound(out, outbound_tag::direct);
  writePlainOutbound(out, outbound_tag::block);
  out.end();

  out.copy("route", _buildRoute(in.tun, in.routingRules, in.dataDir, settings));
  out.end();
  return result;
}

}  // namespace client
