// The written form of parsed node records, byte for byte: the offline cache stores it, and the
// list fingerprint that decides whether a running core is reloaded is made from it. The texts
// below were taken from the parsers before their records changed shape; any change to how a
// link is read or a record is kept must leave them as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/protocols/proto_utils.h"
#include "client/services/singbox/singbox_subscription.h"

using json = nlohmann::ordered_json;

namespace record_text {

// Encodes the JSON body here so that the vmess cases below can show it as readable text.
std::string vmessLink(const std::string& body) { return "vmess://" + client::ProtoUtils::base64(body); }

// Pairs one share link with the text its record must dump to. The position in the list matters
// too: the fingerprint test changes entry 2 by index, and the tags of unnamed nodes end in their
// index, so a case inserted in the middle shifts the numbers expected there.
struct RecordCase {
  std::string link;
  const char* written;  // the record's compact JSON text
};

// Every scheme with all its parameters and with none, a text in need of escapes, and a vmess
// body past the flat reader (escapes, a nested list) that the full parse reads.
const std::vector<RecordCase>& recordCases() {
  // Some readings these pairs pin down: a missing port becomes 443, and IPv6 brackets are taken
  // off the address. For vless an absent sni is null, but hy2 with an empty sni leaves the key
  // out. The alpn of vless splits at the comma into a list, while vmess keeps the string or list
  // it was given. In vmess, port "8443" and aid "2" become numbers and allowInsecure 1 becomes
  // true. The base64 ss link is URL-safe and unpadded: its tail YWI_fj4 gives ab?~>. The plugin
  // text splits at its first semicolon.
  static const std::vector<RecordCase> cases = {
      {"vless://0b1c-uuid@example.com:8443?type=ws&security=tls&sni=sni.example&host=h.example"
       "&path=%2Fws%3Fed%3D2048&fp=chrome&pbk=PBK&sid=ab&flow=xtls-rprx-vision&alpn=h2,http/1.1"
       "&serviceName=svc&allowInsecure=1#%F0%9F%87%AD%F0%9F%87%B0%20HK%2001",
       R"~({"protocol":"vless","name":"🇭🇰 HK 01","address":"example.com","port":8443,"uuid":"0b1c-uuid","rawConfig":{"type":"ws","security":"tls","sni":"sni.example","host":"h.example","path":"/ws?ed=2048","fp":"chrome","pbk":"PBK","sid":"ab","flow":"xtls-rprx-vision","alpn":["h2","http/1.1"],"serviceName":"svc","allowInsecure":true}})~"},
      {"vless://9f1c2d3e-4b5a-6789-abcd-ef0123456789@[2001:db8::1]", R"~({"protocol":"vless","name":"","address":"2001:db8::1","port":443,"uuid":"9f1c2d3e-4b5a-6789-abcd-ef0123456789","rawConfig":{"type":"tcp","security":null,"sni":null,"host":null,"path":null,"fp":null,"pbk":null,"sid":null,"flow":null,"alpn":null,"serviceName":null,"allowInsecure":false}})~"},
      {"trojan://p%40ss%20word@t.example:443?sni=s.example&type=grpc&host=h&path=/p"
       "&serviceName=g&allowInsecure=1#Trojan%20%22q%22%5C",
       R"~({"protocol":"trojan","name":"Trojan \"q\"\\","address":"t.example","port":443,"rawConfig":{"password":"p@ss word","sni":"s.example","type":"grpc","host":"h","path":"/p","serviceName":"g","allowInsecure":true}})~"},
      {"trojan://pw@t.example", R"~({"protocol":"trojan","name":"","address":"t.example","port":443,"rawConfig":{"password":"pw","sni":null,"type":"tcp","host":null,"path":null,"serviceName":null,"allowInsecure":false}})~"},
      {"hysteria2://pw@h.example:443/?insecure=1&sni=%20s.example%20&obfs=salamander"
       "&obfs-password=op&mport=%2020000-30000%20#H2",
       R"~({"protocol":"hysteria2","name":"H2","address":"h.example","port":443,"rawConfig":{"password":"pw","sni":"s.example","insecure":true,"obfs":"salamander","obfs_password":"op","mport":"20000-30000"}})~"},
      {"hy2://pw@h.example?sni=", R"~({"protocol":"hysteria2","name":"","address":"h.example","port":443,"rawConfig":{"password":"pw","insecure":false,"obfs_password":null}})~"},
      {"anytls://pw@a.example:8443/?sni=s&fp=firefox&security=reality&pbk=K&sid=01&type=ws"
       "&host=h&path=/p&serviceName=g&insecure=1#A",
       R"~({"protocol":"anytls","name":"A","address":"a.example","port":8443,"rawConfig":{"password":"pw","sni":"s","fp":"firefox","security":"reality","pbk":"K","sid":"01","type":"ws","host":"h","path":"/p","serviceName":"g","insecure":true}})~"},
      {"anytls://pw@a.example", R"~({"protocol":"anytls","name":"","address":"a.example","port":443,"rawConfig":{"password":"pw","sni":null,"fp":null,"security":null,"pbk":null,"sid":null,"type":"tcp","host":null,"path":null,"serviceName":null,"insecure":false}})~"},
      {"ss://YWVzLTEyOC1nY206YWI_fj4@s.example:8388#SS%201", R"~({"protocol":"shadowsocks","name":"SS 1","address":"s.example","port":8388,"rawConfig":{"method":"aes-128-gcm","password":"ab?~>","plugin":null,"plugin_opts":null}})~"},
      {"ss://aes-256-gcm:pw@h.example:8388/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Da.com#x", R"~({"protocol":"shadowsocks","name":"x","address":"h.example","port":8388,"rawConfig":{"method":"aes-256-gcm","password":"pw","plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=a.com"}})~"},
      {vmessLink(R"({"v":"2","ps":"日本 01","add":"v.example","port":"8443","id":"uuid-1","aid":"2",
          "scy":"aes-128-gcm","net":"ws","type":"none","host":"h.example","path":"/ws","tls":"tls",
          "sni":"s.example","alpn":"h2","fp":"chrome","allowInsecure":1})"),
       R"~({"protocol":"vmess","name":"日本 01","address":"v.example","port":8443,"uuid":"uuid-1","rawConfig":{"aid":2,"scy":"aes-128-gcm","net":"ws","type":"none","host":"h.example","path":"/ws","tls":"tls","sni":"s.example","alpn":"h2","fp":"chrome","allowInsecure":true}})~"},
      {vmessLink(R"({"add":"v.example"})"), R"~({"protocol":"vmess","name":"","address":"v.example","port":443,"uuid":"","rawConfig":{"aid":0,"scy":"auto","net":"tcp","type":null,"host":null,"path":null,"tls":null,"sni":null,"alpn":null,"fp":null,"allowInsecure":false}})~"},
      {vmessLink(R"({"ps":"tab\there \u00e9","add":"v","port":2053,"alpn":["h2"],"tls":true})"), R"~({"protocol":"vmess","name":"tab\there é","address":"v","port":2053,"uuid":"","rawConfig":{"aid":0,"scy":"auto","net":"tcp","type":null,"host":null,"path":null,"tls":true,"sni":null,"alpn":["h2"],"fp":null,"allowInsecure":false}})~"},
  };
  return cases;
}

// Parses the links one at a time in list order and returns a new list by value, so a test may
// alter its copy without affecting another test.
client::NodeList parsedRecords() {
  client::NodeList nodes;
  for (const auto& c : recordCases()) {
    auto node = client::SingboxSubscription::_parseNodeUri(c.link);
    // A link that does not parse is dropped without a report, and the records after it move up one
    // place. A caller that pairs records with cases by index must check the size first.
    if (node) nodes.push_back(std::move(*node));
  }
  return nodes;
}

}  // namespace record_text

using record_text::parsedRecords;
using record_text::recordCases;

TEST(NodeRecordText, EveryProtocolWritesAsBefore) {
  const auto nodes = parsedRecords();
  // ASSERT rather than EXPECT: the loop pairs nodes[i] with case i, so after a missing record the
  // comparisons would be against the wrong texts.
  ASSERT_EQ(nodes.size(), recordCases().size()) << "a link no longer reads";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(recordCases()[i].link);
    EXPECT_EQ(nodes[i].dump(), recordCases()[i].written);
  }
}

TEST(NodeRecordText, FingerprintAndTagsAsBefore) {
  // Not const, because entry 2, the named trojan link, gets an extra key next. Its line below
  // carries no rate, which is how the test sees that the key was left out.
  auto nodes = parsedRecords();
  // A rate from the panel's list is kept in the record but left out of the fingerprint.
  nodes[2]["rate"] = "1.5";
  // Keys are in alphabetical order at both levels, and the lines are in byte order, not list
  // order: the first link, HK 01, stands fourth. The address leads each line and so decides first;
  // "v" comes before "v.example" because the closing quote (0x22) sorts below the dot (0x2E). A
  // line for a new case belongs at its sorted place.
  const std::vector<std::string> lines = {
      R"~({"address":"2001:db8::1","name":"","port":443,"protocol":"vless","rawConfig":{"allowInsecure":false,"alpn":null,"flow":null,"fp":null,"host":null,"path":null,"pbk":null,"security":null,"serviceName":null,"sid":null,"sni":null,"type":"tcp"},"uuid":"9f1c2d3e-4b5a-6789-abcd-ef0123456789"})~",
      R"~({"address":"a.example","name":"","port":443,"protocol":"anytls","rawConfig":{"fp":null,"host":null,"insecure":false,"password":"pw","path":null,"pbk":null,"security":null,"serviceName":null,"sid":null,"sni":null,"type":"tcp"}})~",
      R"~({"address":"a.example","name":"A","port":8443,"protocol":"anytls","rawConfig":{"fp":"firefox","host":"h","insecure":true,"password":"pw","path":"/p","pbk":"K","security":"reality","serviceName":"g","sid":"01","sni":"s","type":"ws"}})~",
      R"~({"address":"example.com","name":"🇭🇰 HK 01","port":8443,"protocol":"vless","rawConfig":{"allowInsecure":true,"alpn":["h2","http/1.1"],"flow":"xtls-rprx-vision","fp":"chrome","host":"h.example","path":"/ws?ed=2048","pbk":"PBK","security":"tls","serviceName":"svc","sid":"ab","sni":"sni.example","type":"ws"},"uuid":"0b1c-uuid"})~",
      R"~({"address":"h.example","name":"","port":443,"protocol":"hysteria2","rawConfig":{"insecure":false,"obfs_password":null,"password":"pw"}})~",
      R"~({"address":"h.example","name":"H2","port":443,"protocol":"hysteria2","rawConfig":{"insecure":true,"mport":"20000-30000","obfs":"salamander","obfs_password":"op","password":"pw","sni":"s.example"}})~",
      R"~({"address":"h.example","name":"x","port":8388,"protocol":"shadowsocks","rawConfig":{"method":"aes-256-gcm","password":"pw","plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=a.com"}})~",
      R"~({"address":"s.example","name":"SS 1","port":8388,"protocol":"shadowsocks","rawConfig":{"method":"aes-128-gcm","password":"ab?~>","plugin":null,"plugin_opts":null}})~",
      R"~({"address":"t.example","name":"","port":443,"protocol":"trojan","rawConfig":{"allowInsecure":false,"host":null,"password":"pw","path":null,"serviceName":null,"sni":null,"type":"tcp"}})~",
      R"~({"address":"t.example","name":"Trojan \"q\"\\","port":443,"protocol":"trojan","rawConfig":{"allowInsecure":true,"host":"h","password":"p@ss word","path":"/p","serviceName":"g","sni":"s.example","type":"grpc"}})~",
      R"~({"address":"v","name":"tab\there é","port":2053,"protocol":"vmess","rawConfig":{"aid":0,"allowInsecure":false,"alpn":["h2"],"fp":null,"host":null,"net":"tcp","path":null,"scy":"auto","sni":null,"tls":true,"type":null},"uuid":""})~",
      R"~({"address":"v.example","name":"","port":443,"protocol":"vmess","rawConfig":{"aid":0,"allowInsecure":false,"alpn":null,"fp":null,"host":null,"net":"tcp","path":null,"scy":"auto","sni":null,"tls":null,"type":null},"uuid":""})~",
      R"~({"address":"v.example","name":"日本 01","port":8443,"protocol":"vmess","rawConfig":{"aid":2,"allowInsecure":true,"alpn":"h2","fp":"chrome","host":"h.example","net":"ws","path":"/ws","scy":"aes-128-gcm","sni":"s.example","tls":"tls","type":"none"},"uuid":"uuid-1"})~",
  };
  std::string expected;
  // The newline goes in front of each line but the first, so the expected text does not end in
  // one.
  for (const auto& line : lines) expected += (expected.empty() ? "" : "\n") + line;
  EXPECT_EQ(client::NodeTags::nodesFingerprint(nodes), expected);
  std::string tags;
  for (const auto& tag : client::NodeTags::nodeTags(nodes)) tags += tag + "|";
  // Tags follow the list order. A named node uses its name unchanged, even with quotes, a
  // backslash or a tab. An empty name gives the protocol in capitals, the address and the
  // zero-based index: the hy2 link at index 5 becomes HYSTERIA2-h.example-5, from the record's
  // protocol and not the link's scheme.
  EXPECT_EQ(tags, "🇭🇰 HK 01|VLESS-2001:db8::1-1|Trojan \"q\"\\|TROJAN-t.example-3|H2|HYSTERIA2-h.example-5|A|ANYTLS-a.example-7|SS 1|x|日本 01|VMESS-v.example-11|tab\there é|");
}

// The whole text of a subscription: the lines' records in their order, as the cache writes them.
TEST(NodeRecordText, SubscriptionTextReadsToTheSameRecords) {
  // Each link ends in CRLF, the last one too, so the reader must keep the \r out of the last field
  // and make no record from the end of the text.
  std::string text;
  for (const auto& c : recordCases()) text += c.link + "\r\n";
  const auto nodes = client::SingboxSubscription::parseNodesFromSubscriptionText(client::ProtoUtils::base64(text));
  json written = json::array();
  for (const auto& node : nodes) written.push_back(node);
  std::string expected;
  // The opening bracket goes before the first text and a comma before the others; the comparison
  // adds the closing bracket. The std::string is needed because two char pointers cannot be added.
  for (const auto& c : recordCases()) expected += (expected.empty() ? "[" : ",") + std::string(c.written);
  EXPECT_EQ(written.dump(), expected + "]");
}
