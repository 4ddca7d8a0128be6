#pragma once
// Reaches the builder's private steps so the tables can test one conversion at a time. The core
// reads the text, so the tables read what the text holds.
#include "client/services/singbox/config_writer.h"
#include "client/services/singbox/singbox_config_builder.h"

namespace client {

struct SingboxConfigBuilderProbe {
  using Json = nlohmann::ordered_json;
  static Json document(const SingboxConfigInputs& inputs) {
    return Json::parse(SingboxConfigBuilder::buildConfigForNodes(inputs));
  }
  // One node's outbound written as text, as the document writes the nodes it keeps.
  static std::string outboundText(const NodeRecord& node, const std::string& tag) {
    PrettyJsonWriter out;
    SingboxConfigBuilder::_writeOutboundFromNode(node, tag, out);
    return out.take();
  }
  static Json outbound(const NodeRecord& node, const std::string& tag) { return Json::parse(outboundText(node, tag)); }
  static std::vector<Json> routeRules(const std::vector<Json>& rules) {
    return SingboxConfigBuilder::_buildCustomRouteRules(rules);
  }
  static std::pair<std::vector<Json>, std::vector<std::string>> chainProxies(const std::vector<Json>& proxies,
                                                                            const std::set<std::string>& candidates) {
    return SingboxConfigBuilder::_buildChainProxyOutbounds(proxies, candidates);
  }
};

}  // namespace client
