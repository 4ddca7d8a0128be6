// One node record → outbound table per protocol, with the fallbacks between the key names of
// different link formats and the defaults that keep the conversion from ever failing.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "tests/unit/coreconfig/builder_probe.h"

using Json = nlohmann::ordered_json;
using Probe = client::SingboxConfigBuilderProbe;

namespace {

// One row of a conversion table. Both sides are JSON text, and the outbound is always written
// under the tag T.
struct Case {
  const char* what;
  const char* node;      // the record
  const char* outbound;  // exactly what is written, members in order
};

// The record in the parsers' shape, which is kept flat, when its members allow.
std::optional<client::NodeRecord> flatTwin(const Json& node) {
  // Rebuilds the record from the six members of the flat shape, in a fixed order. A missing name
  // is filled in as an empty text.
  Json twin = Json::object();
  for (const char* key : {"protocol", "name", "address", "port", "uuid", "rawConfig"}) {
    if (node.contains(key)) {
      twin[key] = node[key];
    } else if (std::string_view(key) == "name") {
      twin[key] = "";
    }
  }
  // Finds members that the twin couldn't take over. A record with protocol, address, port, uuid,
  // alterId and rawConfig has six; its twin also has six, counting the added name, but would need
  // seven, so there is no flat twin. Without this test the extra member would be lost and the
  // comparison would fail for the wrong reason.
  if (twin.size() != node.size() + (node.contains("name") ? 0 : 1)) return std::nullopt;
  auto record = client::NodeRecord::fromJson(std::move(twin));
  // A record that still hands out its JSON was kept whole after all, so testing it would only
  // repeat the first run.
  if (record.asJson()) return std::nullopt;
  return record;
}

// Each case as its record is given, and again kept flat where its members allow: the outbound
// is the same either way.
void runTable(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Parsing and dumping again evens out the spacing of the table's text but keeps the member
    // order, which is therefore part of what is compared.
    Json expected = Json::parse(c.outbound);
    const Json node = Json::parse(c.node);
    Json actual = Probe::outbound(client::NodeRecord::fromJson(node), "T");
    EXPECT_EQ(actual.dump(), expected.dump()) << c.what;
    // Records without a flat twin are tested in the one form only.
    if (auto flat = flatTwin(node)) {
      EXPECT_EQ(Probe::outbound(*flat, "T").dump(), expected.dump()) << c.what << " (flat)";
    }
  }
}

}  // namespace

// The uuid comes from the record, else from id or uuid in the options; address and port fall back
// to the options too. A port given as text is converted, so "8443" becomes 8443, and "abc" ends as
// 443. The protocol's name is matched without regard to case.
TEST(NodeOutbound, Vless) {
  // TLS is written for security reality or tls, for security_type tls, or for tls true; without
  // any of these the whole block is missing. An empty fp is treated in two ways: under reality it
  // becomes chrome with utls enabled, while under plain TLS it stays empty with utls disabled. A
  // missing fp under plain TLS gives chrome, also disabled. A ws network without path or host gets
  // the path / and no headers, and kcp gets no transport at all.
  runTable({
      {"reality with fingerprint and flow",
       R"({"protocol":"vless","address":"a.example","port":443,"uuid":"U","rawConfig":{"security":"reality","sni":"s.example","fp":"firefox","pbk":"K","sid":"ab","flow":"xtls-rprx-vision"}})",
       R"({"type":"vless","tag":"T","server":"a.example","server_port":443,"uuid":"U","domain_resolver":"dns-local","packet_encoding":"xudp","flow":"xtls-rprx-vision","tls":{"enabled":true,"server_name":"s.example","insecure":false,"utls":{"enabled":true,"fingerprint":"firefox"},"reality":{"enabled":true,"public_key":"K","short_id":"ab"}}})"},
      {"reality without fp: the core needs utls, chrome's",
       R"({"protocol":"vless","address":"a","port":1,"uuid":"U","rawConfig":{"security":"reality","pbk":"K","fp":""}})",
       R"({"type":"vless","tag":"T","server":"a","server_port":1,"uuid":"U","domain_resolver":"dns-local","packet_encoding":"xudp","tls":{"enabled":true,"server_name":"a","insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"},"reality":{"enabled":true,"public_key":"K","short_id":""}}})"},
      {"no security at all: no tls; empty flow dropped",
       R"({"protocol":"VLESS","address":"a","port":"8443","uuid":"U","rawConfig":{"flow":""}})",
       R"({"type":"vless","tag":"T","server":"a","server_port":8443,"uuid":"U","domain_resolver":"dns-local","packet_encoding":"xudp"})"},
      {"tls true without security, insecure by skip-cert-verify, grpc",
       R"({"protocol":"vless","address":"a","port":443,"rawConfig":{"id":"I","tls":true,"skip-cert-verify":true,"fp":"","net":"grpc","serviceName":"svc"}})",
       R"({"type":"vless","tag":"T","server":"a","server_port":443,"uuid":"I","domain_resolver":"dns-local","packet_encoding":"xudp","tls":{"enabled":true,"server_name":"a","insecure":true,"utls":{"enabled":false,"fingerprint":""}},"transport":{"type":"grpc","service_name":"svc"}})"},
      {"security_type tls, options address and port, ws without host",
       R"({"protocol":"vless","rawConfig":{"address":"o.example","port":"2053","uuid":"V","security_type":"tls","net":"ws"}})",
       R"({"type":"vless","tag":"T","server":"o.example","server_port":2053,"uuid":"V","domain_resolver":"dns-local","packet_encoding":"xudp","tls":{"enabled":true,"server_name":"o.example","insecure":false,"utls":{"enabled":false,"fingerprint":"chrome"}},"transport":{"type":"ws","path":"/"}})"},
      {"unparsable port and a kcp network",
       R"({"protocol":"vless","address":"a","port":"abc","uuid":"U","rawConfig":{"net":"kcp"}})",
       R"({"type":"vless","tag":"T","server":"a","server_port":443,"uuid":"U","domain_resolver":"dns-local","packet_encoding":"xudp"})"},
  });
}

// The record's own alterId goes before aid in the options, so 2 beats 5, and without either it is
// 0. The value is copied in the type it came in: an aid of "0" stays a text here, and it is the
// check on the built document, tested further down, that refuses it.
TEST(NodeOutbound, Vmess) {
  // The options' security turns TLS on and isn't the cipher, which comes from scy or is auto. That
  // is why the third case writes security auto although the link says tls. The server name is the
  // sni, else the host. Both h2 and tcp with an http header end as an http transport, where a
  // single host "h" becomes the list ["h"] and an empty host is dropped. Only a real true counts
  // for allowInsecure.
  runTable({
      {"tls text, host as server name, ws with host header",
       R"({"protocol":"VmEsS","address":"v","port":443,"uuid":"U","rawConfig":{"tls":"tls","host":"h.example","net":"ws","path":"/p","aid":"0","scy":"aes-128-gcm"}})",
       R"({"type":"vmess","tag":"T","server":"v","server_port":443,"uuid":"U","alter_id":"0","security":"aes-128-gcm","domain_resolver":"dns-local","tls":{"enabled":true,"server_name":"h.example","insecure":false},"transport":{"type":"ws","path":"/p","headers":{"Host":"h.example"}}})"},
      {"no tls, no host: defaults; record alterId wins",
       R"({"protocol":"vmess","address":"v","port":80,"uuid":"U","alterId":2,"rawConfig":{"aid":5}})",
       R"({"type":"vmess","tag":"T","server":"v","server_port":80,"uuid":"U","alter_id":2,"security":"auto","domain_resolver":"dns-local"})"},
      {"security tls, sni first, allowInsecure, h2 host list",
       R"({"protocol":"vmess","address":"v","port":443,"uuid":"U","rawConfig":{"security":"tls","sni":"s","host":["h1","h2"],"allowInsecure":true,"net":"h2"}})",
       R"({"type":"vmess","tag":"T","server":"v","server_port":443,"uuid":"U","alter_id":0,"security":"auto","domain_resolver":"dns-local","tls":{"enabled":true,"server_name":"s","insecure":true},"transport":{"type":"http","host":["h1","h2"],"path":"/"}})"},
      {"tcp with http header type; allowInsecure text does not count",
       R"({"protocol":"vmess","address":"v","port":443,"uuid":"U","rawConfig":{"tls":"tls","net":"tcp","type":"http","host":"h","path":"/x","allowInsecure":"true"}})",
       R"({"type":"vmess","tag":"T","server":"v","server_port":443,"uuid":"U","alter_id":0,"security":"auto","domain_resolver":"dns-local","tls":{"enabled":true,"server_name":"h","insecure":false},"transport":{"type":"http","host":["h"],"path":"/x"}})"},
      {"tcp with http header type and an empty host",
       R"({"protocol":"vmess","address":"v","port":443,"uuid":"U","rawConfig":{"net":"tcp","type":"http","host":""}})",
       R"({"type":"vmess","tag":"T","server":"v","server_port":443,"uuid":"U","alter_id":0,"security":"auto","domain_resolver":"dns-local","transport":{"type":"http","path":"/"}})"},
  });
}

// TLS is written in every case, even when the link doesn't mention it, with the address as server
// name when there is no sni.
TEST(NodeOutbound, Trojan) {
  // The password in the options wins over the uuid, so "p" is written and "x" ignored. The second
  // case also names its transport through network instead of net, and its grpc service through
  // path. In the last case the unusable rawConfig does no harm: the password comes from the uuid,
  // and the missing port becomes 443.
  runTable({
      {"password from the uuid when options have none",
       R"({"protocol":"trojan","address":"t","port":443,"uuid":"pw-from-uuid","rawConfig":{}})",
       R"({"type":"trojan","tag":"T","server":"t","server_port":443,"password":"pw-from-uuid","domain_resolver":"dns-local","tls":{"enabled":true,"server_name":"t","insecure":false}})"},
      {"own password, sni, grpc by path",
       R"({"protocol":"trojan","address":"t","port":443,"uuid":"x","rawConfig":{"password":"p","sni":"s","allowInsecure":true,"network":"grpc","path":"g"}})",
       R"({"type":"trojan","tag":"T","server":"t","server_port":443,"password":"p","domain_resolver":"dns-local","tls":{"enabled":true,"server_name":"s","insecure":true},"transport":{"type":"grpc","service_name":"g"}})"},
      {"rawConfig that is not a map counts as empty",
       R"({"protocol":"trojan","address":"t","uuid":"u","rawConfig":"junk"})",
       R"({"type":"trojan","tag":"T","server":"t","server_port":443,"password":"u","domain_resolver":"dns-local","tls":{"enabled":true,"server_name":"t","insecure":false}})"},
  });
}

// Unlike trojan, the uuid never stands in for the password. An empty password is written instead,
// which the check refuses later as missing, so the conversion itself still gives a result.
TEST(NodeOutbound, AnyTls) {
  // The fingerprint decides whether utls is enabled; without fp the block is still written,
  // disabled and with chrome as its value. The alpn list is fixed and doesn't come from the link.
  runTable({
      {"alpn always, utls from fp, reality by security",
       R"({"protocol":"anytls","address":"a","port":443,"rawConfig":{"password":"p","insecure":true,"fp":"chrome","security":"reality","pbk":"K","sid":"01"}})",
       R"({"type":"anytls","tag":"T","server":"a","server_port":443,"password":"p","domain_resolver":"dns-local","tls":{"enabled":true,"server_name":"a","insecure":true,"alpn":["h2","http/1.1"],"utls":{"enabled":true,"fingerprint":"chrome"},"reality":{"enabled":true,"public_key":"K","short_id":"01"}}})"},
      {"no password: empty; the uuid is not used",
       R"({"protocol":"anytls","address":"a","port":443,"uuid":"u","rawConfig":{"sni":"s"}})",
       R"({"type":"anytls","tag":"T","server":"a","server_port":443,"password":"","domain_resolver":"dns-local","tls":{"enabled":true,"server_name":"s","insecure":false,"alpn":["h2","http/1.1"],"utls":{"enabled":false,"fingerprint":"chrome"}}})"},
  });
}

// The method comes from method, then cipher, then the default aes-256-gcm. No TLS block is
// written, and a net option is ignored.
TEST(NodeOutbound, Shadowsocks) {
  // The last record holds nothing but its protocol and still converts: empty server, port 443,
  // empty password. Whether such an outbound is usable is left to the check.
  runTable({
      {"method and plugin",
       R"({"protocol":"shadowsocks","address":"s","port":8388,"rawConfig":{"method":"aes-128-gcm","password":"p","plugin":"obfs-local","plugin_opts":"obfs=http"}})",
       R"({"type":"shadowsocks","tag":"T","server":"s","server_port":8388,"method":"aes-128-gcm","password":"p","domain_resolver":"dns-local","plugin":"obfs-local","plugin_opts":"obfs=http"})"},
      {"cipher fallback, then the default method; no transport even with net",
       R"({"protocol":"shadowsocks","address":"s","port":1,"rawConfig":{"cipher":"chacha20-ietf-poly1305","net":"ws"}})",
       R"({"type":"shadowsocks","tag":"T","server":"s","server_port":1,"method":"chacha20-ietf-poly1305","password":"","domain_resolver":"dns-local"})"},
      {"nothing given",
       R"({"protocol":"shadowsocks"})",
       R"({"type":"shadowsocks","tag":"T","server":"","server_port":443,"method":"aes-256-gcm","password":"","domain_resolver":"dns-local"})"},
  });
}

// The password is taken from password, then auth, then the uuid. The sni is trimmed, and when
// nothing is left the server name is omitted; there is no fallback to the address as in the trojan
// table.
TEST(NodeOutbound, Hysteria2) {
  // The port list is split at commas and each piece trimmed. From " 443 ,1000-2000,abc," the first
  // piece becomes the range 443:443 and the second 1000:2000, while abc and the empty last piece
  // are dropped. One usable piece is enough to replace server_port with server_ports, because the
  // two aren't written together. With "x-y" no piece is left, so server_port stays.
  runTable({
      {"one port range replaces server_port; blank sni dropped",
       R"({"protocol":"hysteria2","address":"h","port":443,"rawConfig":{"password":"p","mport":"20000-30000","sni":"  "}})",
       R"({"type":"hysteria2","tag":"T","server":"h","server_ports":["20000:30000"],"password":"p","domain_resolver":"dns-local","tls":{"enabled":true,"insecure":false}})"},
      {"mixed port list: single port, dash, junk, empty piece",
       R"({"protocol":"hysteria2","address":"h","port":443,"uuid":"u","rawConfig":{"mport":" 443 ,1000-2000,abc,","skip-cert-verify":true}})",
       R"({"type":"hysteria2","tag":"T","server":"h","server_ports":["443:443","1000:2000"],"password":"u","domain_resolver":"dns-local","tls":{"enabled":true,"insecure":true}})"},
      {"auth fallback, obfs with dashed password key, trimmed sni",
       R"({"protocol":"hysteria2","address":"h","port":8443,"rawConfig":{"auth":"a","obfs":"salamander","obfs-password":"op","sni":" s "}})",
       R"({"type":"hysteria2","tag":"T","server":"h","server_port":8443,"password":"a","domain_resolver":"dns-local","obfs":{"type":"salamander","password":"op"},"tls":{"enabled":true,"server_name":"s","insecure":false}})"},
      {"empty obfs is no obfs; mport without numbers keeps server_port",
       R"({"protocol":"hysteria2","address":"h","port":443,"rawConfig":{"password":"p","obfs":"","mport":"x-y"}})",
       R"({"type":"hysteria2","tag":"T","server":"h","server_port":443,"password":"p","domain_resolver":"dns-local","tls":{"enabled":true,"insecure":false}})"},
  });
}

namespace {

// One row of the refusal table: the record, and the exact reason expected when it is put through a
// full build.
struct Refused {
  const char* what;
  const char* node;
  const char* reason;  // exactly; empty: written
};

// The reason the document gives for leaving the node out, "" when it writes it.
std::string reasonFor(const client::NodeRecord& node) {
  client::SingboxConfigInputs inputs;
  // The node stands alone in the inputs, so whatever is left out can only be this one.
  inputs.nodes = {node};
  const auto built = client::SingboxConfigBuilder::build(inputs);
  if (built.leftOut.empty()) return "";
  // Expectations rather than assertions, since a fatal gtest assertion can't be used in a function
  // that returns a value.
  EXPECT_EQ(built.leftOut.size(), 1u);
  EXPECT_TRUE(built.writtenNodes.empty());
  return built.leftOut.front().reason;
}

}  // namespace

// Values copied from the link of every JSON kind, as a record kept whole and as a flat one:
// the check reads what is written and names the member it refuses.
TEST(NodeOutbound, RefusedValuesAndTheirReasons) {
  // Apart from the member under test, the values are ones the check accepts, such as a full UUID
  // and a well-formed public key; otherwise an earlier refusal could hide the one expected.
  // Reasons name the member by its path in the outbound, not by the link's key: fp is reported as
  // tls.utls.fingerprint. They also quote the written form, so the link's range 30000-20000
  // appears as 30000:20000. Four rows have an empty reason and must be written; the last loop
  // needs them as its kept nodes.
  const std::vector<Refused> cases = {
      {"reality as written", R"({"protocol":"vless","address":"a","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"security":"reality","fp":"chrome","pbk":"jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0","sid":"ab","flow":"xtls-rprx-vision","net":"ws","path":"/p","host":["h1","h2"]}})",
       ""},
      {"uuid of the record", R"({"protocol":"vless","address":"a","port":443,"uuid":"U"})", "parse uuid: invalid UUID"},
      {"fingerprint as true", R"({"protocol":"vless","address":"a","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"security":"tls","fp":true}})",
       "tls.utls.fingerprint is not a text"},
      {"flow as a number", R"({"protocol":"vless","address":"a","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"flow":12}})",
       "flow is not a text"},
      {"security it cannot carry", R"({"protocol":"vless","address":"a","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"flow":"xtls-rprx-vision","security":"xtls","net":"ws"}})",
       "unsupported security: xtls"},
      {"short id as a number", R"({"protocol":"vless","address":"a","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"security":"reality","pbk":"jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0","sid":7}})",
       "tls.reality.short_id is not a text"},
      {"public key as a list", R"({"protocol":"vless","address":"a","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"security":"reality","pbk":["k"]}})",
       "tls.reality.public_key is not a text"},
      {"sni as a float", R"({"protocol":"vless","address":"a","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"security":"tls","sni":0.1}})",
       "tls.server_name is not a text"},
      {"grpc service as a list with a number", R"({"protocol":"vless","address":"a","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"net":"grpc","serviceName":["a",1]}})",
       "transport.service_name is not a text"},
      {"ws host as a number", R"({"protocol":"vless","address":"a","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"net":"ws","host":5}})",
       "transport.headers.Host is not a text"},
      {"ws path as an object", R"({"protocol":"vless","address":"a","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"net":"ws","path":{}}})",
       "transport.path is not a text"},
      {"h2 hosts with a null", R"({"protocol":"vless","address":"a","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"net":"h2","host":["h",null]}})",
       "transport.host is not a text"},
      {"tcp http hosts with a number", R"({"protocol":"vless","address":"a","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"net":"tcp","type":"http","host":["h1",2,true]}})",
       "transport.host is not a text"},
      {"h2 path without its slash", R"({"protocol":"vless","address":"a","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"net":"h2","path":"p"}})",
       "transport path must begin with /: p"},
      {"address with a space", R"({"protocol":"trojan","address":"bad host","port":443,"uuid":"pw"})",
       "invalid server address: bad host"},
      {"port 0", R"({"protocol":"trojan","address":"t","port":0,"uuid":"pw"})", "invalid server port"},
      {"negative port", R"({"protocol":"trojan","address":"t","port":-5,"uuid":"pw"})", "invalid server port"},
      {"trojan security it cannot carry", R"({"protocol":"trojan","address":"t","port":443,"uuid":"pw","rawConfig":{"security":"reality"}})",
       "unsupported security: reality"},
      {"vmess host list: its first the server name, its null left out", R"({"protocol":"vmess","address":"v","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"tls":"tls","host":[null,"h"]}})",
       ""},
      {"vmess alter id as a text", R"({"protocol":"vmess","address":"v","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"aid":"0"}})",
       "invalid alter_id"},
      {"vmess alter id below zero", R"({"protocol":"vmess","address":"v","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"aid":-1}})",
       "invalid alter_id"},
      {"vmess alter id beyond int64", R"({"protocol":"vmess","address":"v","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"aid":18446744073709551615}})",
       "invalid alter_id"},
      {"vmess security as an object", R"({"protocol":"vmess","address":"v","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"scy":{"k":[]}}})",
       "security is not a text"},
      {"vmess security unknown", R"({"protocol":"vmess","address":"v","port":443,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","rawConfig":{"scy":"aes-256-gcm"}})",
       "unknown security type: aes-256-gcm"},
      {"anytls password as an object", R"({"protocol":"anytls","address":"a","port":443,"rawConfig":{"password":{"a":1}}})",
       "password is not a text"},
      {"anytls without password", R"({"protocol":"anytls","address":"a","port":443,"rawConfig":{}})", "missing password"},
      {"anytls fingerprint", R"({"protocol":"anytls","address":"a","port":443,"rawConfig":{"password":"p","fp":"okhttp"}})",
       "unknown uTLS fingerprint: okhttp"},
      {"shadowsocks plugin options as an object", R"({"protocol":"shadowsocks","address":"s","port":8388,"rawConfig":{"method":"aes-128-gcm","password":"p","plugin":"obfs-local","plugin_opts":{"mode":"http"}}})",
       "plugin_opts is not a text"},
      {"shadowsocks method as a number", R"({"protocol":"shadowsocks","address":"s","port":8388,"rawConfig":{"method":5,"password":"p"}})",
       "method is not a text"},
      {"shadowsocks without password", R"({"protocol":"shadowsocks","address":"s","port":8388,"rawConfig":{"method":"aes-128-gcm"}})",
       "missing password"},
      {"shadowsocks 2022 key as a list", R"({"protocol":"shadowsocks","address":"s","port":8388,"rawConfig":{"method":"2022-blake3-aes-128-gcm","password":["AAAAAAAAAAAAAAAAAAAAAA=="]}})",
       "password is not a text"},
      {"shadowsocks plugin", R"({"protocol":"shadowsocks","address":"s","port":8388,"rawConfig":{"method":"none","plugin":"simple-obfs"}})",
       "plugin not found: simple-obfs"},
      {"hysteria2 obfs as true", R"({"protocol":"hysteria2","address":"h","port":443,"rawConfig":{"password":"p","obfs":true}})",
       "obfs.type is not a text"},
      {"hysteria2 obfs password as a list", R"({"protocol":"hysteria2","address":"h","port":443,"rawConfig":{"password":"p","obfs":"salamander","obfs-password":["x"]}})",
       "obfs.password is not a text"},
      {"hysteria2 password as a number", R"({"protocol":"hysteria2","address":"h","port":443,"rawConfig":{"password":9223372036854775807}})",
       "password is not a text"},
      {"hysteria2 reversed hop range", R"({"protocol":"hysteria2","address":"h","port":443,"rawConfig":{"password":"p","mport":"30000-20000"}})",
       "invalid port range: 30000:20000"},
      {"hysteria2 hop ranges", R"({"protocol":"hysteria2","address":"h","port":443,"rawConfig":{"password":"p","mport":"443,20000-30000"}})",
       ""},
      {"socks from a record", R"({"protocol":"socks","address":"x","port":1080})", ""},
      {"socks without port", R"({"protocol":"socks","address":"x","port":0})", "invalid server port"},
      {"a protocol the core does not know", R"({"protocol":"wireguard","address":"w","port":51820})",
       "unknown outbound type: wireguard"},
      {"no protocol", R"({"address":"w","port":1})", "unknown outbound type: "},
  };
  for (const auto& c : cases) {
    const Json node = Json::parse(c.node);
    EXPECT_EQ(reasonFor(client::NodeRecord::fromJson(node)), c.reason) << c.what;
    // Where the record allows it, the flat form must be refused for the same reason, so that the
    // verdict doesn't depend on how a record is stored.
    if (auto flat = flatTwin(node)) {
      EXPECT_EQ(reasonFor(*flat), c.reason) << c.what << " (flat)";
    }
  }

  // All of them in one list, kept and refused ones in turn (some refused halfway through their
  // outbound; flat where they can be): the text is the one written for the kept ones alone, and
  // the reasons are given in the order of the list.
  for (bool flat : {false, true}) {
    // The first list gets every record, the second only those expected to be written.
    client::SingboxConfigInputs all, kept;
    std::vector<std::string> reasons;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      Json node = Json::parse(cases[i].node);
      // Each name is unique and taken from the row's index, so a kept node has the same name in
      // both lists. With equal names, numbered suffixes could depend on the refused nodes in
      // between, and the two texts would differ for a reason that isn't under test.
      node["name"] = "N" + std::to_string(i);
      std::optional<client::NodeRecord> record;
      if (flat) record = flatTwin(node);
      // In the flat round, records that have no flat twin join in their whole form, so both rounds
      // cover every row.
      if (!record) record = client::NodeRecord::fromJson(node);
      all.nodes.push_back(*record);
      // Tests the first character: an empty reason begins with its terminator, which marks a row
      // that is written.
      if (*cases[i].reason) {
        reasons.push_back(cases[i].reason);
      } else {
        kept.nodes.push_back(*record);
      }
    }
    const auto built = client::SingboxConfigBuilder::build(all);
    // Equal text means that a refused node leaves nothing behind, neither the opening members of
    // an outbound given up halfway nor its tag in a group.
    EXPECT_EQ(built.text, client::SingboxConfigBuilder::build(kept).text) << (flat ? "flat" : "as given");
    std::vector<std::string> given;
    for (const auto& entry : built.leftOut) given.push_back(entry.reason);
    // Comparing whole lists checks the order and also that each refused node is reported exactly
    // once.
    EXPECT_EQ(given, reasons);
  }
}
