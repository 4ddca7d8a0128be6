#pragma once
// Comparing a parsed node with the members a case cares about.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/services/singbox/node_record.h"

namespace node_expect {

using json = nlohmann::ordered_json;

// The user id the node lists and panel records of these tests are made for.
inline const std::string kUuid = "9f1c2d3e-4b5a-6789-abcd-ef0123456789";

// The names of a list's nodes, in order ("<none>" for a node without one).
inline std::vector<std::string> names(const client::NodeList& nodes) {
  std::vector<std::string> out;
  for (const auto& node : nodes) out.push_back(node.toJson().value("name", std::string("<none>")));
  return out;
}

// Every member of `expected` is in `actual` with the same value; nested maps are compared the
// same way, so a case names only what it is about. A member whose expected value is the text
// "<absent>" must not be there at all.
inline ::testing::AssertionResult contains(const json& expected, const json& actual,
                                           const std::string& at = "") {
  if (expected.is_object() && actual.is_object()) {
    for (const auto& [key, value] : expected.items()) {
      auto it = actual.find(key);
      if (value == "<absent>") {
        if (it != actual.end())
          return ::testing::AssertionFailure() << at << key << " should be absent, is " << it->dump();
        continue;
      }
      if (it == actual.end()) return ::testing::AssertionFailure() << at << key << " is missing";
      auto inner = contains(value, *it, at + key + ".");
      if (!inner) return inner;
    }
    return ::testing::AssertionSuccess();
  }
  if (expected != actual)
    return ::testing::AssertionFailure()
           << at << " expected " << expected.dump() << ", got " << actual.dump();
  return ::testing::AssertionSuccess();
}

// A link case: the node must match `expected`, or be none when `expected` is null.
inline void check(const std::optional<client::NodeRecord>& node, const char* expected,
                  const std::string& what) {
  SCOPED_TRACE(what);
  if (expected == nullptr) {
    EXPECT_FALSE(node.has_value()) << node->dump();
    return;
  }
  ASSERT_TRUE(node.has_value());
  EXPECT_TRUE(contains(json::parse(expected), node->toJson())) << node->dump();
  // Whatever a link holds, the record must write out as JSON (the offline cache does).
  EXPECT_NO_THROW((void)node->dump());
}

}  // namespace node_expect
