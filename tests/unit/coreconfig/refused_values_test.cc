// One node holding a value the core refuses, from a link or a panel record, beside a good node:
// the document leaves the bad one out with a warning naming it, the stand-in core's check
// accepts what is left, and the good node is in it. Values the core takes once converted
// soundly (REALITY without a fingerprint, joined hosts, port lists, httpupgrade) stay in.
#include <gtest/gtest.h>

#include <glib.h>

#include "client/services/log_buffer.h"
#include "client/services/singbox/protocols/any_tls.h"
#include "client/services/singbox/protocols/hysteria2.h"
#include "client/services/singbox/protocols/shadowsocks.h"
#include "client/services/singbox/protocols/trojan.h"
#include "client/services/singbox/protocols/vless.h"
#include "client/services/singbox/protocols/vmess.h"
#include "client/services/singbox/singbox_subscription.h"
#include "tests/unit/coreconfig/config_inputs.h"
#include "tools/stand-in-core/config_check.h"
#include "support/core/test_log.h"

using client::SingboxConfigBuilder;
using client::SingboxSubscription;
using coreconfig_test::Json;

namespace refused_values_test {

// The panel builders take this as the user's id and the vless links carry it, so in those cases a
// refusal has to come from the value under test and not from the id.
const std::string kUuid = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
// Written in the URL-safe base64 alphabet without padding, so it can go into a link's query
// unescaped. The short id case uses it so that the refusal falls on sid=zz and not on the key.
const std::string kKey = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0";

// Decides how a case's source is read: link goes to the parser as it stands, while the other two
// are JSON that the panel's own builder first turns into a link.
enum class From { link, v2board, xboard };

// One row of the table below. The reason decides which checks run: when it is set the node must be
// gone, and when it is empty the pointer and value must be filled in, because the loop then reads
// them.
struct RefusedCase {
  const char* what;
  From from;
  std::string source;  // the link, or the panel record as JSON
  // A part of the reason it is left out; empty: the node stays in.
  std::string reason;
  // For a node that stays: a member of its outbound and its value.
  std::string pointer = {};
  // Compared with the whole value at the pointer, so an object here must list every member: an
  // extra one in the outbound fails the case.
  Json value = {};
};

// GLib returns a newly allocated string that the caller frees, so it is copied into the result
// before g_free.
std::string base64(const std::string& text) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
  std::string result(encoded);
  g_free(encoded);
  return result;
}

// Fills in what a vmess link needs around the members a case is about. The version, name, port and
// id are overwritten whatever the caller passed; the address is only a default.
std::string vmessLink(Json body) {
  body["v"] = "2";
  body["ps"] = "Bad";
  body["port"] = "443";
  body["id"] = kUuid;
  // Tested by presence and not by content, so that a case can pass an empty address and have it
  // kept: {"add", ""} must reach the conversion to give "missing server address".
  if (!body.contains("add")) body["add"] = "bad.example";
  return "vmess://" + base64(body.dump());
}

// Picks the builder by the record's own type member and by the panel. A type with no branch here
// gives nullopt, which nodeOf passes on and the test reports as a node that was not parsed.
std::optional<std::string> recordLink(From from, const Json& record) {
  const std::string kind = record.value("type", "");
  const bool x = from == From::xboard;
  if (kind == "vmess") return x ? client::Vmess::_buildUriXboard(kUuid, record) : client::Vmess::_buildUriV2Board(kUuid, record);
  if (kind == "vless") return x ? client::Vless::_buildUriXboard(kUuid, record) : client::Vless::_buildUriV2Board(kUuid, record);
  if (kind == "trojan") return x ? client::Trojan::_buildUriXboard(kUuid, record) : client::Trojan::_buildUriV2Board(kUuid, record);
  if (kind == "shadowsocks")
    return x ? client::Shadowsocks::_buildUriXboard(kUuid, record) : client::Shadowsocks::_buildUriV2Board(kUuid, record);
  // Both spellings share one builder per panel. The XBoard result is wrapped so that the two arms
  // of the conditional have the same type.
  if (kind == "hysteria2" || kind == "hysteria")
    return x ? std::optional(client::Hysteria2::_buildUriXboard(kUuid, record))
             : client::Hysteria2::_buildUriV2Board(kUuid, record);
  if (kind == "anytls") return x ? client::AnyTls::_buildUriXboard(kUuid, record) : client::AnyTls::_buildUriV2Board(kUuid, record);
  return std::nullopt;
}

// Panel records take the same road as links: the record becomes a link, and the link is parsed. A
// bad value therefore has to survive both steps to reach the conversion, and nullopt means that
// one of them refused it first.
std::optional<client::NodeRecord> nodeOf(const RefusedCase& c) {
  std::optional<std::string> link = c.source;
  if (c.from != From::link) link = recordLink(c.from, Json::parse(c.source));
  if (!link) return std::nullopt;
  return SingboxSubscription::_parseNodeUri(*link);
}

// Dereferenced without a check, so the link must stay one the parser accepts.
client::NodeRecord goodNode() {
  return *SingboxSubscription::_parseNodeUri("vless://" + kUuid + "@127.0.0.1:443?security=tls&sni=good.example#Good");
}

// Returns a pointer into doc, or null when no outbound has the tag, so doc must outlive the
// result. Indexing a const document never inserts: "outbounds" must exist, and so must "tag" in
// each outbound looked at.
const Json* outboundTagged(const Json& doc, const std::string& tag) {
  for (const auto& outbound : doc["outbounds"]) {
    if (outbound["tag"] == tag) return &outbound;
  }
  return nullptr;
}

// The name is matched with its quotes, so a longer name that merely contains it does not count. It
// reads the shared log buffer, so the answer is about one build only if the buffer was cleared
// before that build.
bool warned(const std::string& name) {
  for (const auto& entry : test_log::buffer().entries()) {
    if (entry.message.find("\"" + name + "\" left out") != std::string::npos) return true;
  }
  return false;
}

// The document with what it left out logged, once the stand-in's check has accepted it.
client::SingboxConfig builtAndChecked(const client::SingboxConfigInputs& inputs) {
  // Every refused row of the table names its node "Bad", so a warning left over from an earlier
  // row would satisfy warned for a later one.
  test_log::buffer().clear();
  auto built = SingboxConfigBuilder::build(inputs);
  // Passes on the list that build returned; the caller gets the same list in the result and can
  // compare it with the warnings.
  SingboxConfigBuilder::logLeftOut(built.leftOut);
  // No value means the check had no complaint. It is EXPECT because gtest's ASSERT macros return
  // without a value and cannot be used in a function that returns one.
  EXPECT_EQ(standin::ConfigCheck::checkText(built.text, "config.json"), std::nullopt);
  return built;
}

}  // namespace refused_values_test

using namespace refused_values_test;

// Runs each row through the same steps with a fresh set of inputs: parse the node, build it beside
// the good one, then check either that it is gone and reported or that it stayed with the expected
// value.
TEST(RefusedValues, ABadNodeIsLeftOutAndTheOthersRun) {
  const std::string ssBase = "@bad.example:8388";
  // A refused row names its node Bad and a row that stays names it Kept, since the loop looks the
  // outbound up by that name. Port ranges are written with a dash in the source and come out with
  // a colon: 30000-20000 is reported as 30000:20000, and 60000-70000 fails because ports end at
  // 65535. A single port becomes a range of one, so [443,8443] gives 443:443 and 8443:8443.
  const std::vector<RefusedCase> cases = {
      // Links.
      {"vless flow", From::link, "vless://" + kUuid + "@bad.example:443?security=tls&flow=xtls-rprx-direct#Bad",
       "unsupported flow: xtls-rprx-direct"},
      {"vless fingerprint", From::link, "vless://" + kUuid + "@bad.example:443?security=tls&fp=randomizednoalpn#Bad",
       "unknown uTLS fingerprint"},
      {"anytls fingerprint", From::link, "anytls://pw@bad.example:443?fp=okhttp#Bad", "unknown uTLS fingerprint"},
      {"reality public key", From::link,
       "vless://" + kUuid + "@bad.example:443?security=reality&fp=chrome&pbk=xyz&sid=ab#Bad", "decode public_key"},
      {"reality short id", From::link,
       "vless://" + kUuid + "@bad.example:443?security=reality&fp=chrome&pbk=" + kKey + "&sid=zz#Bad", "decode short_id"},
      {"vless uuid", From::link, "vless://not-a-uuid@bad.example:443#Bad", "parse uuid"},
      {"vless security of old links", From::link, "vless://" + kUuid + "@bad.example:443?security=xtls#Bad",
       "unsupported security: xtls"},
      {"trojan security it cannot carry", From::link, "trojan://pw@bad.example:443?security=reality#Bad",
       "unsupported security: reality"},
      {"hysteria2 obfs", From::link, "hy2://pw@bad.example:443?obfs=gost&obfs-password=x#Bad", "unknown obfs type: gost"},
      {"hysteria2 reversed hop range", From::link, "hy2://pw@h.example:443?mport=30000-20000#Bad",
       "invalid port range: 30000:20000"},
      {"hysteria2 hop port beyond the port numbers", From::link, "hy2://pw@h.example:443?mport=443,60000-70000#Bad",
       "invalid port range: 60000:70000"},
      {"shadowsocks method", From::link, "ss://" + base64("rc4:pw") + ssBase + "#Bad", "unknown method: rc4"},
      {"shadowsocks 2022 key too short", From::link,
       "ss://" + base64("2022-blake3-aes-256-gcm:AAAAAAAAAAAAAAAAAAAAAA==") + ssBase + "#Bad", "bad key: need 32 bytes"},
      {"shadowsocks plugin", From::link, "ss://" + base64("aes-128-gcm:pw") + ssBase + "/?plugin=simple-obfs%3Bobfs%3Dhttp#Bad",
       "plugin not found: simple-obfs"},
      {"vmess security", From::link, vmessLink({{"scy", "aes-256-gcm"}}), "unknown security type: aes-256-gcm"},
      {"vmess path as a number", From::link, vmessLink({{"net", "ws"}, {"path", 123}}), "transport.path is not a text"},
      {"vmess sni as a number", From::link, vmessLink({{"tls", "tls"}, {"sni", 5}}), "tls.server_name is not a text"},
      {"empty server address", From::link, vmessLink({{"add", ""}}), "missing server address"},
      {"server address the core cannot read", From::link, vmessLink({{"add", "bad host"}}), "invalid server address"},
      {"ws path without its slash", From::link, "vless://" + kUuid + "@bad.example:443?type=ws&path=ray#Bad",
       "path must begin with /"},
      // Panel records.
      {"V2Board shadowsocks method", From::v2board,
       R"({"type":"shadowsocks","host":"bad.example","port":8388,"name":"Bad","cipher":"rc4"})", "unknown method"},
      {"V2Board vless flow", From::v2board,
       R"({"type":"vless","host":"bad.example","port":443,"name":"Bad","tls":1,"flow":"xtls-rprx-direct"})",
       "unsupported flow"},
      {"V2Board hysteria reversed range", From::v2board,
       R"({"type":"hysteria","version":2,"host":"bad.example","port":"30000-20000","name":"Bad"})",
       "invalid port range"},
      {"V2Board vmess path as a number", From::v2board,
       R"({"type":"vmess","host":"bad.example","port":443,"name":"Bad","network":"ws","networkSettings":{"path":7}})",
       "transport.path is not a text"},
      {"XBoard hysteria2 reversed range", From::xboard,
       R"({"type":"hysteria2","host":"bad.example","port":443,"ports":"30000-20000","name":"Bad"})",
       "invalid port range"},
      {"XBoard vless flow", From::xboard,
       R"({"type":"vless","host":"bad.example","port":443,"name":"Bad","protocol_settings":{"tls":1,"flow":"xtls-rprx-direct"}})",
       "unsupported flow"},
      {"XBoard shadowsocks plugin", From::xboard,
       R"({"type":"shadowsocks","host":"bad.example","port":8388,"name":"Bad","protocol_settings":{"cipher":"aes-128-gcm","plugin":"simple-obfs","plugin_opts":"obfs=http"}})",
       "plugin not found"},
      // What stays in, converted as the core takes it.
      {"reality without a fingerprint: chrome's", From::link,
       "vless://" + kUuid + "@ok.example:443?security=reality&pbk=" + kKey + "&sid=ab#Kept", "", "/tls/utls",
       Json{{"enabled", true}, {"fingerprint", "chrome"}}},
      {"XBoard reality record without utls", From::xboard,
       R"({"type":"vless","host":"ok.example","port":443,"name":"Kept","protocol_settings":{"tls":2,"reality_settings":{"server_name":"r.example","public_key":")" +
           kKey + R"(","short_id":"ab"}}})",
       "", "/tls/utls/enabled", true},
      {"XBoard vmess h2 hosts: a list, the first the server name", From::xboard,
       R"({"type":"vmess","host":"ok.example","port":443,"name":"Kept","protocol_settings":{"tls":1,"network":"h2","network_settings":{"host":["a.example","b.example"],"path":"/h"}}})",
       "", "/transport/host", Json::array({"a.example", "b.example"})},
      {"XBoard vmess h2 server name", From::xboard,
       R"({"type":"vmess","host":"ok.example","port":443,"name":"Kept","protocol_settings":{"tls":1,"network":"h2","network_settings":{"host":["a.example","b.example"]}}})",
       "", "/tls/server_name", "a.example"},
      {"XBoard vless h2 hosts", From::xboard,
       R"({"type":"vless","host":"ok.example","port":443,"name":"Kept","protocol_settings":{"network":"h2","network_settings":{"host":["a.example","b.example"]}}})",
       "", "/transport/host", Json::array({"a.example", "b.example"})},
      {"V2Board vmess IPv6 host: the bare address", From::v2board,
       R"({"type":"vmess","host":"2001:db8::5","port":443,"name":"Kept"})", "", "/server", "2001:db8::5"},
      {"V2Board hysteria port list", From::v2board,
       R"({"type":"hysteria2","host":"ok.example","port":[443,8443],"name":"Kept"})", "", "/server_ports",
       Json::array({"443:443", "8443:8443"})},
      {"httpupgrade link", From::link, "vless://" + kUuid + "@ok.example:443?type=httpupgrade&path=%2Fu&host=h.example#Kept",
       "", "/transport", Json{{"type", "httpupgrade"}, {"path", "/u"}, {"host", "h.example"}}},
      {"V2Board httpupgrade record", From::v2board,
       R"({"type":"vless","host":"ok.example","port":443,"name":"Kept","network":"httpupgrade","network_settings":{"path":"/u","host":"h.example"}})",
       "", "/transport", Json{{"type", "httpupgrade"}, {"path", "/u"}, {"host", "h.example"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bad = nodeOf(c);
    // ASSERT leaves the whole test and not just this row, so the rows after a node that does not
    // parse are not run.
    ASSERT_TRUE(bad) << "the parsers take the node: the conversion judges it";
    auto inputs = coreconfig_test::sampleInputs();
    // The order matters: the good node has index 0 and the bad one index 1, which the leftOut
    // check below relies on.
    inputs.nodes = {goodNode(), *bad};
    const auto built = builtAndChecked(inputs);
    const Json doc = Json::parse(built.text);
    EXPECT_TRUE(outboundTagged(doc, "Good"));
    const std::string name = c.reason.empty() ? "Kept" : "Bad";
    const Json* outbound = outboundTagged(doc, name);
    if (c.reason.empty()) {
      ASSERT_TRUE(outbound);
      EXPECT_TRUE(built.leftOut.empty());
      // at() throws when the pointer leads nowhere, so a missing member fails the test as well as
      // a wrong value does.
      EXPECT_EQ(outbound->at(Json::json_pointer(c.pointer)), c.value);
      continue;
    }
    EXPECT_FALSE(outbound);
    // The first outbound must be the selector, whose own list holds tags. A name left there after
    // its outbound is gone would point at nothing.
    EXPECT_FALSE(std::find(doc["outbounds"][0]["outbounds"].begin(), doc["outbounds"][0]["outbounds"].end(), name) !=
                 doc["outbounds"][0]["outbounds"].end())
        << "the selector offers only what runs";
    // ASSERT, because the next lines read element 0. Exactly one entry also shows that the good
    // node was not reported.
    ASSERT_EQ(built.leftOut.size(), 1u);
    EXPECT_EQ(built.leftOut[0].index, 1u);
    // A substring is enough, so a row may give only the steady part of the message, such as
    // "invalid port range" without its numbers.
    EXPECT_NE(built.leftOut[0].reason.find(c.reason), std::string::npos) << built.leftOut[0].reason;
    EXPECT_TRUE(warned(name));
  }
}

// The server address holds a quote and a brace, which must not break the JSON text around it.
// Office and HK 01 come from the sample inputs, so this test depends on those names staying there.
TEST(RefusedValues, AChainProxyTheCoreRefusesIsLeftOutAndTheNodesRun) {
  auto inputs = coreconfig_test::sampleInputs();
  inputs.chainProxies.push_back(
      Json{{"name", "Typed"}, {"type", "socks"}, {"server", "proxy\"}1"}, {"port", 1080}, {"enabled", true}});
  const auto built = builtAndChecked(inputs);
  const Json doc = Json::parse(built.text);
  EXPECT_FALSE(outboundTagged(doc, "Typed"));
  EXPECT_TRUE(outboundTagged(doc, "Office"));
  EXPECT_TRUE(outboundTagged(doc, "HK 01"));
  ASSERT_EQ(built.leftOut.size(), 1u);
  // Tells an entry that came from chainProxies from one that came from nodes.
  EXPECT_TRUE(built.leftOut[0].chainProxy);
  EXPECT_TRUE(warned("Typed"));
}

// Both nodes ask for the same name, so tags must be given out before any node is dropped.
// Numbering only the nodes that are left would call the good one "Same", and both expectations
// would fail.
TEST(RefusedValues, NodeTagsDoNotMoveWhenANodeIsLeftOut) {
  // A remembered choice names a tag: the second "Same" stays "Same (2)" with the first left out.
  auto inputs = coreconfig_test::sampleInputs();
  // The two links share a name and an id; the flow is what gets this one refused.
  auto bad = *SingboxSubscription::_parseNodeUri("vless://" + kUuid + "@bad.example:443?flow=x#Same");
  auto good = *SingboxSubscription::_parseNodeUri("vless://" + kUuid + "@127.0.0.1:443#Same");
  inputs.nodes = {bad, good};
  const Json doc = Json::parse(SingboxConfigBuilder::buildConfigForNodes(inputs));
  EXPECT_FALSE(outboundTagged(doc, "Same"));
  EXPECT_TRUE(outboundTagged(doc, "Same (2)"));
}
