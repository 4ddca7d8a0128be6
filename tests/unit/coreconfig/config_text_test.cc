// The configuration text is in the library's layout, byte for byte, for every outbound kind and
// every awkward text or number: what the core reads is the dump of what it holds.
#include <gtest/gtest.h>

#include "client/services/singbox/node_tags.h"
#include "tests/unit/coreconfig/builder_probe.h"
#include "tests/unit/coreconfig/config_inputs.h"

using client::SingboxConfigBuilder;
using client::SingboxConfigInputs;
using coreconfig_test::Json;
using Probe = client::SingboxConfigBuilderProbe;

TEST(ConfigText, IsTheDumpOfWhatItHolds) {
  struct Case {
    const char* what;
    SingboxConfigInputs inputs;
  };
  std::vector<Case> cases;
  cases.push_back({"awkward texts and numbers, tun on", coreconfig_test::awkwardInputs()});
  auto plain = coreconfig_test::awkwardInputs();
  plain.tun = false;
  plain.allowLan = false;
  plain.showRegionGroups = false;
  plain.cacheFilePath.reset();
  cases.push_back({"awkward, tun off, no region groups, default cache path", plain});
  auto alone = coreconfig_test::awkwardInputs();
  alone.chainProxies.clear();
  alone.routingRules.clear();
  cases.push_back({"awkward without user entries", alone});
  cases.push_back({"the sample inputs", coreconfig_test::sampleInputs()});
  SingboxConfigInputs empty;
  cases.push_back({"nothing at all", empty});
  for (const auto& c : cases) {
    const std::string text = SingboxConfigBuilder::buildConfigForNodes(c.inputs);
    EXPECT_EQ(text, Json::parse(text).dump(2, ' ', false, Json::error_handler_t::replace)) << c.what;
  }
}

TEST(ConfigText, EachNodeOutboundIsTheOneInTheDocument) {
  // The core reads the text: each node's outbound in it, under the node's own tag, is what the
  // one-node conversion gives, so that the outbound tables hold for what is written.
  const auto inputs = coreconfig_test::awkwardInputs();
  const auto built = SingboxConfigBuilder::build(inputs);
  const Json text = Json::parse(built.text);
  const auto& outbounds = text["outbounds"];
  const std::vector<std::string> tags = client::NodeTags::nodeTags(inputs.nodes);
  ASSERT_EQ(tags.size(), inputs.nodes.size());
  ASSERT_FALSE(built.writtenNodes.empty());
  ASSERT_GE(outbounds.size(), built.firstNodeOutbound + built.writtenNodes.size());
  for (std::size_t k = 0; k < built.writtenNodes.size(); ++k) {
    const std::size_t i = built.writtenNodes[k];
    EXPECT_EQ(outbounds[built.firstNodeOutbound + k], Probe::outbound(inputs.nodes[i], tags[i])) << "node " << i;
  }
  // Most awkward nodes hold a value the core refuses and stay out of the document: their text
  // is still the dump of what it holds.
  for (std::size_t i = 0; i < inputs.nodes.size(); ++i) {
    const std::string text = Probe::outboundText(inputs.nodes[i], "T");
    EXPECT_EQ(text, Json::parse(text).dump(2, ' ', false, Json::error_handler_t::replace)) << "node " << i;
  }
}
