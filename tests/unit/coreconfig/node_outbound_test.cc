// One node record → outbound table per protocol, with the fallbacks between the key names of
// different link formats and the defaults that keep the conversion from ever failing.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "tests/unit/coreconfig/builder_probe.h"

using Json = nlohmann::ordered_json;
using Probe = client::SingboxConfigBuilderProbe;

namespace {

struct Case {
  const char* what;
  const char* node;      // the record
  const char* outbound;  // exactly what is written, members in order
};

// The record in the parsers' shape, which is kept flat, when its members allow.
std::optional<client::NodeRecord> flatTwin(const Json& node) {
  Json twin = Json::object();
  for (const char* key : {"protocol", "name", "address", "port", "uuid", "rawConfig"}) {
    if (node.contains(key)) {
      twin[key] = node[key];
    } else if (std::string_view(key) == "name") {
      twin[key] = "";
    }
  }
  if (twin.size() != node.size() + (node.contains("name") ? 0 : 1)) return std::nullopt;
  auto record = client::NodeRecord::fromJson(std::move(twin));
  if (record.asJson()) return std::nullopt;
  return record;
}

// Each case as its record is given, and again kept flat where its members allow: the outbound
// is the same either way.
void runTable(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Json expected = Json::parse(c.outbound);
    const Json node = Json::parse(c.node);
    Json actual = Probe::outbound(client::NodeRecord::fromJson(node), "T");
    EXPECT_EQ(actual.dump(), expected.dump()) << c.what;
    if (auto flat = flatTwin(node)) {
      EXPECT_EQ(Probe::outbound(*flat, "T").dump(), expected.dump()) << c.what << " (flat)";
    }
  }
}

}  // namespace

TEST(NodeOutbound, Vless) {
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

TEST(NodeOutbound, Vmess) {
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

TEST(NodeOutbound, Trojan) {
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

TEST(NodeOutbound, AnyTls) {
  runTable({
      {"alpn always, utls from fp, reality by security",
       R"({"protocol":"anytls","address":"a","port":443,"rawConfig":{"password":"p","insecure":true,"fp":"chrome","security":"reality","pbk":"K","sid":"01"}})",
       R"({"type":"anytls","tag":"T","server":"a","server_port":443,"password":"p","domain_resolver":"dns-local","tls":{"enabled":true,"server_name":"a","insecure":true,"alpn":["h2","http/1.1"],"utls":{"enabled":true,"fingerprint":"chrome"},"reality":{"enabled":true,"public_key":"K","short_id":"01"}}})"},
      {"no password: empty; the uuid is not used",
       R"({"protocol":"anytls","address":"a","port":443,"uuid":"u","rawConfig":{"sni":"s"}})",
       R"({"type":"anytls","tag":"T","server":"a","server_port":443,"password":"","domain_resolver":"dns-local","tls":{"enabled":true,"server_name":"s","insecure":false,"alpn":["h2","http/1.1"],"utls":{"enabled":false,"fingerprint":"chrome"}}})"},
  });
}

TEST(NodeOutbound, Shadowsocks) {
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

TEST(NodeOutbound, Hysteria2) {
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
