// A node list empties its records from the leaves up when it lets them go: copies must keep
// theirs whole, and a record nested deeper than that walk goes must still be freed.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "client/services/singbox/node_record.h"

namespace {

using client::NodeList;
using client::NodeRecord;
using json = nlohmann::ordered_json;

NodeRecord vlessNode(const std::string& name) {
  return NodeRecord::fromJson(json{{"protocol", "vless"},
                                   {"name", name},
                                   {"address", "l.example"},
                                   {"port", 443},
                                   {"uuid", "9f1c2d3e-4b5a-6789-abcd-ef0123456789"},
                                   {"rawConfig", {{"type", "ws"}, {"alpn", {"h2", "http/1.1"}}, {"allowInsecure", false}}}});
}

// A value nested `levels` deep in objects and lists by turns.
json nested(int levels) {
  json value = "leaf";
  for (int i = 0; i < levels; ++i) value = i % 2 ? json{{"k", std::move(value)}} : json::array({std::move(value)});
  return value;
}

TEST(NodeList, CopiesKeepTheirRecordsWholeWhenTheOriginalGoes) {
  const NodeRecord expected = vlessNode("香港 01");
  const std::string text = expected.dump();
  // Each way a list lets its records go, with a copy or a moved-to list that must not notice.
  struct Case {
    const char* what;
    void (*drop)(NodeList& original, NodeList& kept);
  };
  const Case cases[] = {
      {"copy, original destroyed", [](NodeList& original, NodeList& kept) {
         kept = original;
         NodeList gone = std::move(original);
       }},
      {"copy constructed, original cleared", [](NodeList& original, NodeList& kept) {
         NodeList copy(original);
         original.clear();
         kept = std::move(copy);
       }},
      {"moved, moved-from assigned over", [](NodeList& original, NodeList& kept) {
         kept = std::move(original);
         original = NodeList{vlessNode("other")};
       }},
      {"copy assigned over a list of its own", [](NodeList& original, NodeList& kept) {
         kept = NodeList{vlessNode("old"), vlessNode("older")};
         kept = original;
         original = kept;
       }},
  };
  for (const auto& c : cases) {
    NodeList original{expected, expected};
    NodeList kept;
    c.drop(original, kept);
    ASSERT_EQ(kept.size(), 2u) << c.what;
    for (const auto& node : kept) EXPECT_EQ(node.dump(), text) << c.what;
  }
}

TEST(NodeList, FreesRecordsNestedDeeperThanItsWalk) {
  // Far deeper than a recursive walk could safely go on the stack.
  NodeRecord deep = vlessNode("deep");
  deep["rawConfig"]["extra"] = nested(200000);
  NodeList list;
  list.push_back(std::move(deep));
  list.push_back(vlessNode("plain"));
  list.clear();
  EXPECT_TRUE(list.empty());

  json alone = nested(200000);
  client::releaseFromLeaves(alone);
  EXPECT_TRUE(alone.empty());
}

}  // namespace
