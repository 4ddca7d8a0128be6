// A node list empties its records from the leaves up when it lets them go: copies must keep
// theirs whole, and a record nested deeper than that walk goes must still be freed. A record
// reads and writes the same whichever form it is kept in.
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

// Every shape a record can come in reads through the accessors as json_text reads the JSON
// object, and writes back as it came; the parsers' shape is kept flat.
TEST(NodeRecord, EveryShapeReadsAndWritesAsItsJson) {
  const struct {
    const char* text;
    bool flat;
  } cases[] = {
      {R"({"protocol":"vless","name":" a ","address":"a.example","port":443,"uuid":"u","rawConfig":{"alpn":["h2"]},"rate":"1.5"})", true},
      {R"({"protocol":"trojan","name":"","address":"","port":-1,"rawConfig":{},"rate":null})", true},
      {R"({"protocol":"p","name":"o","address":"o","port":1,"rawConfig":{"n":null,"b":false,"i":-3,"u":18446744073709551615,"f":1.5,"t":"x","l":["a","b"],"e":[],"m":["a",1],"o":{"k":"v"}}})", true},
      {R"({"protocol":"vmess","name":"c","address":"c","port":443,"uuid":"u","alterId":2,"rawConfig":{}})", false},
      {R"({"name":"d","protocol":"vless","address":"d","port":443,"rawConfig":{}})", false},
      {R"({"protocol":"vless","name":"e","address":"e","port":" 8443 ","rawConfig":{}})", false},
      {R"({"protocol":"vless","name":7,"address":"f","port":4294967296,"rawConfig":{}})", false},
      {R"({"protocol":"vless","name":"g","address":"g","port":443,"uuid":null,"rawConfig":"text"})", false},
      {R"({"protocol":null,"port":1.5})", false},
      {R"({})", false},
      {R"([1])", false},
  };
  using Field = NodeRecord::Field;
  const std::pair<Field, const char*> fields[] = {
      {Field::protocol, "protocol"}, {Field::name, "name"}, {Field::address, "address"}, {Field::port, "port"},
      {Field::uuid, "uuid"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const json value = json::parse(c.text);
    const NodeRecord record = NodeRecord::fromJson(value);
    EXPECT_EQ(record.asJson() == nullptr, c.flat);
    EXPECT_EQ(record.dump(), c.text);
    for (auto [field, key] : fields) {
      SCOPED_TRACE(key);
      const json* member = client::json_text::member(value, key);
      EXPECT_EQ(record.has(field), member != nullptr);
      EXPECT_EQ(record.text(field, "fallback"), client::json_text::text(value, key, "fallback"));
      const std::string* text = record.plainText(field);
      EXPECT_EQ(text ? json(*text) : json(), member && member->is_string() ? *member : json());
    }
    const json* port = client::json_text::member(value, "port");
    EXPECT_EQ(record.port(), port ? client::json_text::intValue(*port) : std::nullopt);
    for (auto [read, key] : std::initializer_list<std::pair<json, const char*>>{
             {record.rawConfig(), "rawConfig"},
             {record.rate() ? *record.rate() : json(), "rate"},
             {record.extra("alterId") ? *record.extra("alterId") : json(), "alterId"}}) {
      const json* member = client::json_text::member(value, key);
      EXPECT_EQ(read, member ? *member : json()) << key;
    }
    EXPECT_EQ(NodeRecord::fromJson(json::parse(record.dump())), record);
    if (!value.is_object()) continue;

    // A member written by name: a flat record takes its rate in place, any other member as JSON.
    NodeRecord rated = record;
    rated.setRate(2);
    json expected = value;
    expected["rate"] = 2;
    EXPECT_EQ(rated.dump(), expected.dump());
    EXPECT_EQ(rated.asJson() == nullptr, c.flat);
    NodeRecord renamed = record;
    renamed["name"] = "renamed";
    expected = value;
    expected["name"] = "renamed";
    EXPECT_EQ(renamed.dump(), expected.dump());
    EXPECT_NE(renamed.asJson(), nullptr);
    // The same members are the same record, whichever forms the two are kept in.
    renamed["name"] = value.value("name", json());
    if (value.contains("name")) {
      EXPECT_EQ(renamed, record);
    }
  }
}

}  // namespace
