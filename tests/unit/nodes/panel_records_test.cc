/*
 * Puts server records of two panel kinds through the code that turns them into share links, then
 * reads each link back with the node parser and compares the node. A table row holds a record and
 * the members it is about; runTable parses it, hands it to viaV2Board or viaXboard, and passes the
 * result to node_expect::check. The check sits behind both steps, so a row can fail through the
 * link builder or the parser. The tests at the end take single helpers on their own.
 */
#include <gtest/gtest.h>

#include "client/services/singbox/node_source_config.h"
#include "client/services/singbox/protocols/any_tls.h"
#include "client/services/singbox/protocols/hysteria2.h"
#include "client/services/singbox/protocols/shadowsocks.h"
#include "client/services/singbox/protocols/trojan.h"
#include "client/services/singbox/protocols/vless.h"
#include "client/services/singbox/protocols/vmess.h"
#include "client/services/singbox/protocols/xboard_helpers.h"
#include "client/services/singbox/singbox_subscription.h"
#include "client/services/singbox/text_forms.h"
#include "node_expect.h"

using client::SingboxSubscription;
using json = nlohmann::ordered_json;
using node_expect::kUuid;

namespace {

// Both texts are JSON, so the line breaks inside the raw strings don't matter. In `expected`, null
// and "<absent>" differ: {"sni":null} asks for a member that is there and holds null, while
// {"sni":"<absent>"} asks that there be no such member. Node members that a row doesn't name are
// not compared.
struct RecordCase {
  const char* what;
  const char* record;
  const char* expected;  // members of the node read back from the link, or nullptr for none
};

// A V2Board-kind record through the node sources' own path: record → link → parser.
std::optional<client::NodeRecord> viaV2Board(const json& record) {
  // The builder may give no link and the parser may give no node. Both end as none here, so a
  // nullptr row doesn't tell which step refused the record.
  auto link = SingboxSubscription::_nativeToUri(kUuid, record);
  if (!link) return std::nullopt;
  return SingboxSubscription::_parseNodeUri(*link);
}

// Picks the builder by the lower-cased type. Unlike the V2Board path, it knows no short names:
// "ss" or "hy2" gives none here, so the Xboard rows must spell out "shadowsocks" and "hysteria2".
std::optional<std::string> xboardLink(const json& record) {
  auto kind = client::asciiLower(record.value("type", ""));
  if (kind == "vmess") return client::Vmess::_buildUriXboard(kUuid, record);
  if (kind == "vless") return client::Vless::_buildUriXboard(kUuid, record);
  if (kind == "trojan") return client::Trojan::_buildUriXboard(kUuid, record);
  if (kind == "shadowsocks") return client::Shadowsocks::_buildUriXboard(kUuid, record);
  if (kind == "hysteria2" || kind == "hysteria") return client::Hysteria2::_buildUriXboard(kUuid, record);
  if (kind == "anytls") return client::AnyTls::_buildUriXboard(kUuid, record);
  return std::nullopt;
}

std::optional<client::NodeRecord> viaXboard(const json& record) {
  auto link = xboardLink(record);
  if (!link) return std::nullopt;
  return SingboxSubscription::_parseNodeUri(*link);
}

void runTable(const std::vector<RecordCase>& cases,
              std::optional<client::NodeRecord> (*convert)(const json&)) {
  // A failed row stops only its own check, as the ASSERT inside returns from check() and not from
  // here, so the rows after it still run.
  for (const auto& c : cases) {
    node_expect::check(convert(json::parse(c.record)), c.expected,
                       std::string(c.what) + ": " + c.record);
  }
}

}  // namespace

// The tls flag is on for 1, 2, true and "1", and off for 0, "0", "tls" or no flag, which leaves an
// empty text in the node. allow_insecure is stricter: 1 and "1" count, but true does not. A port
// may be text, "8443" giving 8443, while 65536 is one past the highest port, so that record gives
// no node. An IPv6 host keeps its brackets in the address, which the Xboard vmess row doesn't.
TEST(V2BoardRecords, Vmess) {
  // The node has one host and one path for every transport, and the rows show what fills them:
  // grpc puts its service name in path, kcp its seed, and tcp with an HTTP header the first of the
  // listed paths, so ["/p","/q"] gives "/p". `type` holds the header type, "none" when the
  // settings name none. networkSettings wins over network_settings, as "/ws" over "/ignored"
  // shows.
  runTable(
      {
          {"ws with TLS",
           R"({"type":"vmess","host":"v.example","port":443,"name":"香港 01","tls":1,
               "network":"ws","networkSettings":{"path":"/ws","headers":{"Host":"cdn.example"},
               "security":"aes-128-gcm"},"network_settings":{"path":"/ignored"},
               "tls_settings":{"server_name":"sni.example","allow_insecure":"1"}})",
           R"({"protocol":"vmess","name":"香港 01","address":"v.example","port":443,
               "uuid":"9f1c2d3e-4b5a-6789-abcd-ef0123456789","rawConfig":{"aid":0,
               "scy":"aes-128-gcm","net":"ws","type":"none","host":"cdn.example","path":"/ws",
               "tls":"tls","sni":"sni.example","fp":"chrome","allowInsecure":true}})"},
          {"tls \"1\"", R"({"type":"vmess","host":"v","port":1,"tls":"1"})", R"({"rawConfig":{"tls":"tls"}})"},
          {"tls true", R"({"type":"vmess","host":"v","port":1,"tls":true})", R"({"rawConfig":{"tls":"tls"}})"},
          {"tls 2", R"({"type":"vmess","host":"v","port":1,"tls":2})", R"({"rawConfig":{"tls":"tls"}})"},
          {"tls 0", R"({"type":"vmess","host":"v","port":1,"tls":0})",
           R"({"rawConfig":{"tls":"","sni":null,"allowInsecure":false}})"},
          {"tls \"0\"", R"({"type":"vmess","host":"v","port":1,"tls":"0"})", R"({"rawConfig":{"tls":""}})"},
          {"tls \"tls\"", R"({"type":"vmess","host":"v","port":1,"tls":"tls"})", R"({"rawConfig":{"tls":""}})"},
          {"no tls", R"({"type":"vmess","host":"v","port":1})", R"({"rawConfig":{"tls":"","scy":"auto"}})"},
          {"allow_insecure true is read as an integer: not insecure",
           R"({"type":"vmess","host":"v","port":1,"tls":1,"tls_settings":{"allow_insecure":true}})",
           R"({"rawConfig":{"allowInsecure":false}})"},
          {"allow_insecure 1", R"({"type":"vmess","host":"v","port":1,"tls":1,"tlsSettings":{"allow_insecure":1}})",
           R"({"rawConfig":{"allowInsecure":true}})"},
          {"IPv6 host keeps its brackets in add",
           R"({"type":"vmess","host":"2001:db8::5","port":"8443"})",
           R"({"address":"[2001:db8::5]","port":8443})"},
          {"tcp with an HTTP header",
           R"({"type":"VMess","host":"v","port":1,"network":"tcp","networkSettings":{"header":{
               "type":"http","request":{"path":["/p","/q"],"headers":{"Host":["a.example"]}}}}})",
           R"({"rawConfig":{"net":"tcp","type":"http","path":"/p","host":"a.example"}})"},
          {"grpc service name in path",
           R"({"type":"vmess","host":"v","port":1,"network":"grpc","networkSettings":{"serviceName":"svc"}})",
           R"({"rawConfig":{"net":"grpc","type":"none","path":"svc"}})"},
          {"kcp seed and header type",
           R"({"type":"vmess","host":"v","port":1,"network":"kcp","networkSettings":{"seed":"s","header":{}}})",
           R"({"rawConfig":{"net":"kcp","path":"s","type":"none"}})"},
          {"port out of range", R"({"type":"vmess","host":"v","port":65536})", nullptr},
      },
      viaV2Board);
}

// For vless the tls level picks the security: 2 gives reality with its key and short id, 1 (also
// as 1.0) gives plain TLS, and no level gives null, with the server name dropped even though the
// settings hold one. Trojan takes allow_insecure as true, "true", 1 or "1", but not "yes". True
// also works for vless, while the vmess rows above read it as not insecure.
TEST(V2BoardRecords, VlessTrojanAnyTls) {
  // Some rows are about which source wins. Trojan takes server_name from the record, s1, before
  // the one in the TLS settings, s2. Anytls reads its path from network_settings, so a path under
  // networkSettings is ignored and stays null although type becomes ws. Its flag is called
  // `insecure` in the node, where vless and trojan have allowInsecure.
  runTable(
      {
          {"vless reality",
           R"({"type":"vless","host":"l.example","port":443,"name":"R","tls":2,"flow":"xtls-rprx-vision",
               "network":"tcp","tls_settings":{"server_name":"www.example","public_key":"PBK",
               "short_id":"0a","fingerprint":"safari"}})",
           R"({"protocol":"vless","uuid":"9f1c2d3e-4b5a-6789-abcd-ef0123456789","rawConfig":{
               "security":"reality","sni":"www.example","pbk":"PBK","sid":"0a","fp":"safari",
               "flow":"xtls-rprx-vision","type":"tcp","allowInsecure":false}})"},
          {"vless tls 1.0", R"({"type":"vless","host":"l","port":1,"tls":1.0,"tls_settings":{"server_name":"s"}})",
           R"({"rawConfig":{"security":"tls","sni":"s","fp":"chrome"}})"},
          {"vless without tls",
           R"({"type":"vless","host":"l","port":1,"tls_settings":{"server_name":"s"}})",
           R"({"rawConfig":{"security":null,"sni":null,"type":"tcp"}})"},
          {"vless insecure from the TLS settings",
           R"({"type":"vless","host":"l","port":1,"tls":1,"tls_settings":{"allow_insecure":true}})",
           R"({"rawConfig":{"allowInsecure":true}})"},
          {"vless IPv6 host: bracketed in the link, bare in the node",
           R"({"type":"vless","host":"2001:db8::7","port":8443})",
           R"({"address":"2001:db8::7","port":8443})"},
          {"vless ws",
           R"({"type":"vless","host":"l","port":1,"network":"ws","network_settings":{"path":"/w",
               "headers":{"Host":"h"}}})",
           R"({"rawConfig":{"type":"ws","path":"/w","host":"h"}})"},
          {"trojan allow_insecure true", R"({"type":"trojan","host":"t","port":1,"allow_insecure":true})",
           R"({"rawConfig":{"allowInsecure":true,"password":"9f1c2d3e-4b5a-6789-abcd-ef0123456789"}})"},
          {"trojan allow_insecure \"true\"", R"({"type":"trojan","host":"t","port":1,"allow_insecure":"true"})",
           R"({"rawConfig":{"allowInsecure":true}})"},
          {"trojan allow_insecure 1 in the TLS settings",
           R"({"type":"trojan","host":"t","port":1,"tls_settings":{"allow_insecure":1}})",
           R"({"rawConfig":{"allowInsecure":true}})"},
          {"trojan allow_insecure \"1\"", R"({"type":"trojan","host":"t","port":1,"allow_insecure":"1"})",
           R"({"rawConfig":{"allowInsecure":true}})"},
          {"trojan allow_insecure \"yes\"", R"({"type":"trojan","host":"t","port":1,"allow_insecure":"yes"})",
           R"({"rawConfig":{"allowInsecure":false}})"},
          {"trojan grpc with sni from the record",
           R"({"type":"Trojan","host":"t","port":1,"network":"grpc","server_name":"s1",
               "tls_settings":{"server_name":"s2"},"network_settings":{"serviceName":"g"}})",
           R"({"rawConfig":{"type":"grpc","sni":"s1","serviceName":"g","path":null}})"},
          {"anytls reality",
           R"({"type":"anytls","host":"a","port":443,"tls":2,"tls_settings":{"public_key":"K",
               "short_id":"1","server_name":"s"}})",
           R"({"protocol":"anytls","rawConfig":{"security":"reality","pbk":"K","sid":"1","sni":"s",
               "fp":"chrome","type":"tcp","insecure":false}})"},
          {"anytls network without network_settings sets no host or path",
           R"({"type":"anytls","host":"a","port":443,"network":"ws","networkSettings":{"path":"/p"}})",
           R"({"rawConfig":{"type":"ws","path":null,"host":null,"security":null}})"},
          {"anytls ws with network_settings",
           R"({"type":"anytls","host":"a","port":443,"network":"ws","insecure":1,
               "network_settings":{"path":"/p"}})",
           R"({"rawConfig":{"type":"ws","path":"/p","insecure":true}})"},
      },
      viaV2Board);
}

// A 2022 cipher gets a two-part password: the start of the MD5's hex digits, a colon, and the
// start of the uuid. Each part is Base64 of the characters themselves, so 16 characters make 24
// for aes-128, and 32 make 44 for aes-256. The creation time gives the same key as number or text.
// Other ciphers take the uuid as it is. For the plug-in, host and path are chosen separately: a
// flat host beside a nested pair gives flat.example with /nested.
TEST(V2BoardRecords, ShadowsocksKeys) {
  // created_at 1700000000 has the MD5 24920decf83f6960b80f737a28eeafc1.
  runTable(
      {
          {"2022 aes-128: 16 hex digits and 16 uuid characters",
           R"({"type":"shadowsocks","host":"s.example","port":8388,"cipher":"2022-blake3-aes-128-gcm",
               "created_at":1700000000,"name":"SS"})",
           R"({"protocol":"shadowsocks","address":"s.example","port":8388,"name":"SS",
               "rawConfig":{"method":"2022-blake3-aes-128-gcm",
               "password":"MjQ5MjBkZWNmODNmNjk2MA==:OWYxYzJkM2UtNGI1YS02Nw==","plugin":null}})"},
          {"2022 with the creation time as text",
           R"({"type":"ss","host":"s","port":1,"cipher":"2022-blake3-aes-128-gcm","created_at":"1700000000"})",
           R"({"rawConfig":{"password":"MjQ5MjBkZWNmODNmNjk2MA==:OWYxYzJkM2UtNGI1YS02Nw=="}})"},
          {"2022 aes-256: 32 of each",
           R"({"type":"ss","host":"s","port":1,"cipher":"2022-blake3-aes-256-gcm","created_at":1700000000})",
           R"({"rawConfig":{"password":"MjQ5MjBkZWNmODNmNjk2MGI4MGY3MzdhMjhlZWFmYzE=:OWYxYzJkM2UtNGI1YS02Nzg5LWFiY2QtZWYwMTIzNDU="}})"},
          {"classic cipher uses the uuid",
           R"({"type":"ss","host":"s","port":1,"cipher":"chacha20-ietf-poly1305"})",
           R"({"rawConfig":{"method":"chacha20-ietf-poly1305","password":"9f1c2d3e-4b5a-6789-abcd-ef0123456789"}})"},
          {"IPv6 host", R"({"type":"ss","host":"2001:db8::8","port":8388})",
           R"({"address":"2001:db8::8","port":8388})"},
          {"no cipher", R"({"type":"ss","host":"s","port":1})",
           R"({"rawConfig":{"method":"aes-256-gcm"}})"},
          {"obfs http plug-in",
           R"({"type":"ss","host":"s","port":1,"obfs":"http","obfs-host":"a.example","obfs-path":"/x"})",
           R"({"rawConfig":{"plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=a.example;path=/x"}})"},
          {"stock V2Board: obfs host and path in obfs_settings",
           R"({"type":"ss","host":"s","port":1,"obfs":"http","obfs_settings":{"host":"a.example","path":"/x"}})",
           R"({"rawConfig":{"plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=a.example;path=/x"}})"},
          {"the flat members win over obfs_settings, each on its own",
           R"({"type":"ss","host":"s","port":1,"obfs":"http","obfs-host":"flat.example",
               "obfs_settings":{"host":"nested.example","path":"/nested"}})",
           R"({"rawConfig":{"plugin_opts":"obfs=http;obfs-host=flat.example;path=/nested"}})"},
          {"a null flat member counts as absent",
           R"({"type":"ss","host":"s","port":1,"obfs":"http","obfs-host":null,"obfs-path":null,
               "obfs_settings":{"host":"a.example","path":"/x"}})",
           R"({"rawConfig":{"plugin_opts":"obfs=http;obfs-host=a.example;path=/x"}})"},
          {"obfs_settings that is no object gives empty host and path",
           R"({"type":"ss","host":"s","port":1,"obfs":"http","obfs_settings":"a.example"})",
           R"({"rawConfig":{"plugin_opts":"obfs=http;obfs-host=;path="}})"},
          {"tls plug-in from an http network",
           R"({"type":"ss","host":"s","port":1,"network":"http","network_settings":{"Host":"b.example"}})",
           R"({"rawConfig":{"plugin":"obfs-local","plugin_opts":"obfs=tls;obfs-host=b.example;path=/"}})"},
      },
      viaV2Board);
  // Called directly, since viaV2Board puts kUuid into every link and no table row could vary the
  // credential.
  EXPECT_EQ(client::Shadowsocks::derivePassword("2022-blake3-aes-128-gcm", "", 1), "");
}

TEST(V2BoardRecords, Hysteria) {
  // A port that names several is split in two: the node's port is the first number, and mport
  // keeps the whole text. "443,8443-8450" gives 443 and that same text; the list [443,"8443"] is
  // joined with a comma. The record's own mport goes before the one made from port, so 20000-25000
  // is kept while the port stays 20000. Nothing on this path checks the ranges, so 60000-70000
  // comes back unchanged although ports end at 65535.
  runTable(
      {
          {"hysteria version 2",
           R"({"type":"hysteria","version":2,"host":"h.example","port":443,"name":"H",
               "server_name":"sni.example","insecure":true,"obfs":"salamander","obfs_password":"op"})",
           R"({"protocol":"hysteria2","address":"h.example","port":443,"name":"H","rawConfig":{
               "password":"9f1c2d3e-4b5a-6789-abcd-ef0123456789","sni":"sni.example","insecure":true,
               "obfs":"salamander","obfs_password":"op","mport":"<absent>"}})"},
          {"hysteria version 1", R"({"type":"hysteria","version":1,"host":"h","port":443})", nullptr},
          {"hysteria version as text 2", R"({"type":"Hysteria","version":"2","host":"h","port":443})",
           R"({"protocol":"hysteria2"})"},
          {"hysteria without version", R"({"type":"hysteria","host":"h","port":443})", nullptr},
          {"hysteria2 without version", R"({"type":"hysteria2","host":"h","port":443})",
           R"({"rawConfig":{"insecure":false,"sni":"<absent>","obfs":"<absent>","obfs_password":null}})"},
          {"insecure \"1\" in the TLS settings",
           R"({"type":"hy2","host":"h","port":443,"tls_settings":{"allow_insecure":"1"}})",
           R"({"rawConfig":{"insecure":true}})"},
          {"port list", R"({"type":"hysteria2","host":"h","port":"443,8443-8450"})",
           R"({"port":443,"rawConfig":{"mport":"443,8443-8450"}})"},
          {"port range", R"({"type":"hysteria2","host":"h","port":"20000-30000"})",
           R"({"port":20000,"rawConfig":{"mport":"20000-30000"}})"},
          {"port range with the record's own mport",
           R"({"type":"hysteria2","host":"h","port":"20000-30000","mport":"20000-25000"})",
           R"({"port":20000,"rawConfig":{"mport":"20000-25000"}})"},
          {"obfs without a password is left out",
           R"({"type":"hysteria2","host":"h","port":443,"obfs":"salamander"})",
           R"({"rawConfig":{"obfs":"<absent>"}})"},
          {"a hop range beyond the port numbers is kept for the conversion to judge",
           R"({"type":"hysteria2","host":"h","port":"443,60000-70000"})",
           R"({"port":443,"rawConfig":{"mport":"443,60000-70000"}})"},
          {"a port list", R"({"type":"hysteria2","host":"h","port":[443,"8443"]})",
           R"({"port":443,"rawConfig":{"mport":"443,8443"}})"},
      },
      viaV2Board);
}

// A record without a usable host, port or known type gives no node instead of a half-filled one,
// and a null or empty port counts the same as none. The last row is the counter-check: with all
// three there a record is accepted, even with its type in capitals.
TEST(V2BoardRecords, SkippedRecords) {
  runTable(
      {
          {"no host", R"({"type":"vless","port":443})", nullptr},
          {"empty host", R"({"type":"vless","host":"","port":443})", nullptr},
          {"no port", R"({"type":"vless","host":"h"})", nullptr},
          {"null port", R"({"type":"vless","host":"h","port":null})", nullptr},
          {"empty port text", R"({"type":"vless","host":"h","port":""})", nullptr},
          {"unknown type", R"({"type":"wireguard","host":"h","port":443})", nullptr},
          {"no type", R"({"host":"h","port":443})", nullptr},
          {"type in capitals is accepted", R"({"type":"VLESS","host":"h","port":443})",
           R"({"protocol":"vless"})"},
      },
      viaV2Board);
}

// What the panel sends must come back unchanged, whatever characters it holds.
TEST(V2BoardRecords, ValuesSurviveTheLink) {
  // These characters mean something in a link: & parts the parameters, # starts the name, + may be
  // read as a space and % starts an escape. Left unescaped, the path would be cut at "/a".
  const char* tricky = "/a&b#c+d%e f";
  json vless = {{"type", "vless"}, {"host", "h"}, {"port", 443}, {"name", "名 & #1 100%"},
                {"network", "ws"},
                {"network_settings", {{"path", tricky}, {"headers", {{"Host", "x&y#z+%"}}}}}};
  auto node = viaV2Board(vless);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->toJson()["name"], "名 & #1 100%");
  EXPECT_EQ(node->toJson()["rawConfig"]["path"], tricky);
  EXPECT_EQ(node->toJson()["rawConfig"]["host"], "x&y#z+%");

  // obfs_password has to be set, since obfs without a password is dropped.
  json hy = {{"type", "hysteria2"}, {"host", "h"}, {"port", 443}, {"server_name", "s&n#i+%"},
             {"obfs", "sal&am#ander"}, {"obfs_password", "p&w#+%"}};
  node = viaV2Board(hy);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->toJson()["rawConfig"]["sni"], "s&n#i+%");
  EXPECT_EQ(node->toJson()["rawConfig"]["obfs"], "sal&am#ander");
  EXPECT_EQ(node->toJson()["rawConfig"]["obfs_password"], "p&w#+%");

  // Host and path end up inside plugin_opts, one text with its own ; and = signs, so it is
  // compared whole. The path adds a "?" and a "=", which must not be taken for the link's own.
  json ss = {{"type", "ss"}, {"host", "h"}, {"port", 443}, {"obfs", "http"},
             {"obfs-host", "o&b#s+%"}, {"obfs-path", "/p?q=1&r#"}};
  node = viaV2Board(ss);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->toJson()["rawConfig"]["plugin_opts"], "obfs=http;obfs-host=o&b#s+%;path=/p?q=1&r#");

  // A credential with "/" or "#" no longer breaks the vless link.
  auto link = client::Vless::_buildUriV2Board("a/b#c", json{{"host", "h"}, {"port", 1}});
  // Unescaped, the "/" would end the part before the host and the "#" would start the name. The
  // parser gives the credential back as it was, without asking that it look like a uuid.
  node = SingboxSubscription::_parseNodeUri(link);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->toJson()["uuid"], "a/b#c");
}

TEST(XboardRecords, Protocols) {
  // The vless type isn't always the network's name: h2 becomes http with the hosts ["a","b"]
  // joined as "a,b", and kcp becomes its header type, wechat-video, with the seed as path.
  // httpupgrade without a host falls back to the record's. In vmess nodes `type` repeats ws or
  // grpc, where the V2Board rows have the header type, and an HTTP header without paths gives "/".
  // Anytls stays tcp whatever network the record names.
  runTable(
      {
          {"the record's password is the credential",
           R"({"type":"trojan","host":"t","port":443,"password":"own-pass"})",
           R"({"rawConfig":{"password":"own-pass"}})"},
          {"vless tls 1, insecure",
           R"({"type":"vless","host":"l","port":443,"name":"X","protocol_settings":{"tls":1,
               "flow":"xtls-rprx-vision","utls":{"enabled":true,"fingerprint":"firefox"},
               "tls_settings":{"server_name":"s","allow_insecure":true}}})",
           R"({"protocol":"vless","uuid":"9f1c2d3e-4b5a-6789-abcd-ef0123456789","name":"X",
               "rawConfig":{"security":"tls","sni":"s","allowInsecure":true,"fp":"firefox",
               "flow":"xtls-rprx-vision","type":"tcp"}})"},
          {"vless reality",
           R"({"type":"vless","host":"l","port":443,"password":"pw","protocol_settings":{"tls":2,
               "tls_settings":{"server_name":"ignored"},"utls":" chrome ",
               "reality_settings":{"server_name":"r.example","public_key":"PK","short_id":"ab"}}})",
           R"({"uuid":"pw","rawConfig":{"security":"reality","sni":"r.example","pbk":"PK","sid":"ab",
               "fp":"chrome","allowInsecure":false}})"},
          {"vless tls 0",
           R"({"type":"vless","host":"l","port":443,"protocol_settings":{"tls":0,"utls":"chrome"}})",
           R"({"rawConfig":{"security":null,"sni":null,"fp":null}})"},
          {"vless h2 and kcp types",
           R"({"type":"vless","host":"l","port":443,"protocol_settings":{"network":"h2",
               "network_settings":{"host":["a","b"],"path":"/h"}}})",
           R"({"rawConfig":{"type":"http","host":"a,b","path":"/h"}})"},
          {"vless kcp",
           R"({"type":"vless","host":"l","port":443,"protocol_settings":{"network":"kcp",
               "network_settings":{"seed":"sd","header":{"type":"wechat-video"}}}})",
           R"({"rawConfig":{"type":"wechat-video","path":"sd"}})"},
          {"vless httpupgrade host falls back to the record's host",
           R"({"type":"vless","host":"l.example","port":443,"protocol_settings":{"network":"httpupgrade",
               "network_settings":{"path":"/u"}}})",
           R"({"rawConfig":{"type":"httpupgrade","host":"l.example","path":"/u"}})"},
          {"trojan without tls reads the TLS settings",
           R"({"type":"trojan","host":"t","port":443,"protocol_settings":{"tls_settings":{
               "server_name":"s","allow_insecure":1}}})",
           R"({"rawConfig":{"sni":"s","allowInsecure":true,"type":"tcp"}})"},
          {"trojan reality level takes the reality server name",
           R"({"type":"trojan","host":"t","port":443,"protocol_settings":{"tls":2,
               "reality_settings":{"server_name":"r"},"tls_settings":{"server_name":"s"}}})",
           R"({"rawConfig":{"sni":"r","allowInsecure":false}})"},
          {"trojan ws",
           R"({"type":"trojan","host":"t","port":443,"protocol_settings":{"network":"ws",
               "network_settings":{"path":"/w","headers":{"Host":"wh"}}}})",
           R"({"rawConfig":{"type":"ws","path":"/w","host":"wh"}})"},
          {"vmess ws",
           R"({"type":"vmess","host":"2001:db8::9","port":443,"name":"V","protocol_settings":{"tls":1,
               "network":"ws","network_settings":{"path":"/v","headers":{"Host":"vh"}},
               "tls_settings":{"server_name":"vs"}}})",
           R"({"address":"2001:db8::9","name":"V","rawConfig":{"net":"ws","type":"ws","path":"/v",
               "host":"vh","tls":"tls","sni":"vs","scy":"auto","allowInsecure":false,"fp":null}})"},
          {"vmess tcp header without a path list",
           R"({"type":"vmess","host":"v","port":443,"protocol_settings":{"network":"tcp",
               "network_settings":{"header":{"type":"http","request":{"headers":{"Host":["hh"]}}}}}})",
           R"({"rawConfig":{"type":"http","path":"/","host":"hh","tls":""}})"},
          {"vmess grpc",
           R"({"type":"vmess","host":"v","port":443,"protocol_settings":{"network":"grpc",
               "network_settings":{"serviceName":"g"},"utls":{"fingerprint":"ios"}}})",
           R"({"rawConfig":{"type":"grpc","path":"g","fp":"ios"}})"},
          {"hysteria2 obfs open",
           R"({"type":"hysteria2","host":"h","port":443,"ports":"20000-30000","protocol_settings":{
               "tls":{"server_name":"s","allow_insecure":1},"obfs":{"open":1,"password":"op"}}})",
           R"({"rawConfig":{"sni":"s","insecure":true,"obfs":"salamander","obfs_password":"op",
               "mport":"20000-30000"}})"},
          {"hysteria2 obfs closed",
           R"({"type":"hysteria2","host":"h","port":443,"protocol_settings":{
               "obfs":{"open":false,"password":"op"}}})",
           R"({"rawConfig":{"obfs":"<absent>","obfs_password":null,"insecure":false,"mport":"<absent>"}})"},
          {"hysteria2 port range in port: its first port, and the range as the hops",
           R"({"type":"hysteria2","host":"h","port":"20000-30000"})",
           R"({"port":20000,"rawConfig":{"mport":"20000-30000"}})"},
          {"hysteria2 port list in port", R"({"type":"hysteria2","host":"h","port":[443,8443]})",
           R"({"port":443,"rawConfig":{"mport":"443,8443"}})"},
          {"shadowsocks 2022 uses the password unchanged",
           R"({"type":"shadowsocks","host":"s","port":8388,"password":"a2V5MQ==:a2V5Mg==",
               "protocol_settings":{"cipher":"2022-blake3-aes-128-gcm"}})",
           R"({"rawConfig":{"method":"2022-blake3-aes-128-gcm","password":"a2V5MQ==:a2V5Mg=="}})"},
          {"shadowsocks plug-in",
           R"({"type":"shadowsocks","host":"s","port":8388,"protocol_settings":{
               "plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=a+b%c&d"}})",
           R"({"rawConfig":{"method":"aes-256-gcm","password":"9f1c2d3e-4b5a-6789-abcd-ef0123456789",
               "plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=a+b%c&d"}})"},
          {"anytls",
           R"({"type":"anytls","host":"a","port":443,"protocol_settings":{"tls":{"server_name":"s",
               "allow_insecure":true},"network":"ws"}})",
           R"({"rawConfig":{"sni":"s","insecure":true,"type":"tcp","fp":null,"security":null}})"},
          {"protocol_settings that is not an object",
           R"({"type":"vless","host":"l","port":443,"protocol_settings":"junk"})",
           R"({"rawConfig":{"type":"tcp","security":null}})"},
      },
      viaXboard);
}

// The name is compared with its capitals, and each other name listed, "xboard" among them, means
// V2Board records. The two kinds keep their options in different places, so a wrong answer here
// would send records to the wrong builder.
TEST(PanelKind, OnlyTheExactNameSelectsXboardRecords) {
  using client::NodeSourceConfig;
  EXPECT_TRUE(NodeSourceConfig::xboardRecords("XBoard"));
  for (const char* other : {"xboard", "XBOARD", "V2Board", "XiaoV2Board", ""})
    EXPECT_FALSE(NodeSourceConfig::xboardRecords(other)) << other;
  // This build's panel is of the V2Board kind.
  EXPECT_FALSE(NodeSourceConfig::xboardRecords());
}

// The setting comes as plain text or as an object with a fingerprint member. Text is trimmed, and
// blank text, an empty member, a number or a null pointer gives none rather than an empty
// fingerprint.
TEST(XboardHelpersTest, Fingerprint) {
  using client::XboardHelpers;
  auto fp = [](const char* text) {
    // The value lives only for this call, so the result must not point into it.
    json value = json::parse(text);
    return XboardHelpers::fingerprint(&value);
  };
  EXPECT_EQ(fp(R"(" edge ")"), "edge");
  EXPECT_EQ(fp(R"("  ")"), std::nullopt);
  EXPECT_EQ(fp(R"({"fingerprint":"qq"})"), "qq");
  EXPECT_EQ(fp(R"({"fingerprint":""})"), std::nullopt);
  EXPECT_EQ(fp("3"), std::nullopt);
  EXPECT_EQ(XboardHelpers::fingerprint(nullptr), std::nullopt);
}
