// The check of one outbound against the values the core accepts: every reason it gives, the
// values it lets through, and which reason wins when an outbound holds several faults (the
// core's own order). Chain proxies are judged as such trees; node outbounds are held to the
// same table through the node records in node_outbound_test.
#include <gtest/gtest.h>

#include "client/services/singbox/outbound_check.h"

using Json = nlohmann::ordered_json;

namespace outbound_check_test {

// One row of the tables below. The outbound is held as JSON text rather than as a tree, so a row
// can spell out forms where the notation itself matters, such as 443.0 against 443 or a number
// beyond int64. Rows built by the helpers arrive as the dumped text of a tree and go through the
// same parse.
struct CheckCase {
  // Printed with the outbound when the row fails. It names the condition under test, since the
  // reason alone is often shared by several rows.
  const char* what;
  std::string outbound;
  // Compared as a whole text, including a trailing space: an outbound with no type must give
  // "unknown outbound type: " with nothing after the space, because the missing value is written
  // as an empty one.
  const char* reason;  // exactly; empty: accepted
};

// Forty-three characters with no padding, in the URL-safe alphabet, as the dash shows. The form
// matters as much as the length: the row that appends a single "=" to this same key expects it to
// be refused.
const char* const kRealityKey = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0";

// A vless outbound on TLS with the given members replacing or added to its own; a null member
// takes that member out.
std::string vlessOutbound(const Json& members) {
  // These defaults must be accepted as they stand, which the row "vless as written" checks. Only
  // then does a reason given for a changed outbound come from the member that the row changed and
  // not from something in this list.
  Json outbound = {{"type", "vless"}, {"tag", "T"}, {"server", "a.example"}, {"server_port", 443},
                   {"uuid", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"}, {"domain_resolver", "dns-local"},
                   {"packet_encoding", "xudp"}, {"tls", {{"enabled", true}, {"server_name", "a.example"}}}};
  // Walks only the top level of the given members. An empty list runs the loop zero times and
  // leaves the defaults untouched.
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (it.value().is_null()) {
      // Removes the default, as the rows without uuid and without TLS need. Erasing a key that is
      // not there does nothing. A null therefore never reaches the check from here at the top
      // level; a row that wants a member present but null has to be written as raw text, as the
      // structure and server tables do.
      outbound.erase(it.key());
    } else {
      // The value is replaced whole, not merged: a new tls object loses the default server_name
      // unless it brings its own. An existing key keeps its place in the ordered object, and a new
      // one such as flow or transport goes to the end.
      outbound[it.key()] = it.value();
    }
  }
  // The dump throws on text that is not valid UTF-8, so members passed in must hold valid UTF-8.
  return outbound.dump();
}

// The given value stands for the entire tls member and may be of another kind, such as the text
// "on". What a row leaves out, server_name for instance, is really absent from the outbound it
// checks.
std::string withTls(const Json& tls) { return vlessOutbound({{"tls", tls}}); }

// Adds the transport next to the default TLS. TLS is judged before the transport, so those
// defaults have to pass for a transport reason to show up at all.
std::string withTransport(const Json& transport) { return vlessOutbound({{"transport", transport}}); }

// Builds a reality block that passes with no members given, then lets a row spoil one of its
// values. Unlike vlessOutbound, a null here is written into the block as null and does not remove
// the default.
std::string realityOutbound(const Json& members) {
  Json value = {{"enabled", true}, {"public_key", kRealityKey}, {"short_id", "ab"}};
  // Overwrites before the block is wrapped in tls, so the keys are those of reality itself:
  // {"short_id", "abc"} changes tls.reality.short_id and leaves the public key valid.
  for (auto it = members.begin(); it != members.end(); ++it) value[it.key()] = it.value();
  // uTLS is switched on with a known fingerprint because reality without it is refused with "uTLS
  // is required by reality client", which would hide the key and short id reasons these rows look
  // for.
  return withTls({{"enabled", true}, {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}}, {"reality", value}});
}

}  // namespace outbound_check_test

using namespace outbound_check_test;

// Each table covers one stage of the check, and all of them run through the single loop at the
// end. Apart from the last table, a refused row is meant to fail for one cause, with the members
// read before it valid or left out where that is allowed.
TEST(OutboundCheck, EveryReasonAndWhatPasses) {
  // Faults that stop the check before the protocol matters. The rows with a wrong type still carry
  // a server and port, so the type alone is at fault. The last row shows the rule for null: tag
  // and password are null there, yet neither is reported as "not a text".
  const std::vector<CheckCase> structure = {
      {"an array", "[]", "not an object"},
      {"a text", R"("vless")", "not an object"},
      {"type as a number", R"({"type":5,"server":"a","server_port":1})", "type is not a text"},
      {"no type at all", R"({"server":"a","server_port":1})", "unknown outbound type: "},
      {"unknown type", R"({"type":"wireguard","server":"a","server_port":1})", "unknown outbound type: wireguard"},
      {"tag as a number", R"({"type":"socks","tag":1,"server":"a","server_port":1})", "tag is not a text"},
      {"domain_resolver as a list", R"({"type":"socks","domain_resolver":["x"],"server":"a","server_port":1})",
       "domain_resolver is not a text"},
      {"null members count as missing", R"({"type":"socks","tag":null,"server":"a","server_port":1,"password":null})",
       ""},
  };
  // The port must be a JSON integer from 1 to 65535: 443.0 is refused although its value is whole,
  // and so is the text "443". When server_ports is given, as one text or a list, server_port is
  // not needed; a null server_ports falls back to it. Each range is low:high with equal ends
  // allowed, so 3:3 passes and 9:8 does not. Digits are limited too: 000001:2 would read as 1:2
  // but is refused. The reason quotes the entry at fault, "5" in ["1:2","5"], not the whole list.
  const std::vector<CheckCase> server = {
      {"no server", R"({"type":"socks","server_port":1})", "missing server address"},
      {"null server", R"({"type":"socks","server":null,"server_port":1})", "missing server address"},
      {"empty server", R"({"type":"socks","server":"","server_port":1})", "missing server address"},
      {"server as a number", R"({"type":"socks","server":7,"server_port":1})", "server is not a text"},
      {"server with a space", R"({"type":"socks","server":"bad host","server_port":1})",
       "invalid server address: bad host"},
      {"server with two dots in a row", R"({"type":"socks","server":"a..b","server_port":1})",
       "invalid server address: a..b"},
      {"IPv6 server", R"({"type":"socks","server":"2001:db8::1","server_port":1})", ""},
      {"IPv6 in brackets", R"({"type":"socks","server":"[2001:db8::1]","server_port":1})",
       "invalid server address: [2001:db8::1]"},
      {"non-ASCII host name", R"({"type":"socks","server":"服务器.例子","server_port":1})", ""},
      {"no port", R"({"type":"socks","server":"a"})", "invalid server port"},
      {"port 0", R"({"type":"socks","server":"a","server_port":0})", "invalid server port"},
      {"port 65536", R"({"type":"socks","server":"a","server_port":65536})", "invalid server port"},
      {"port 65535", R"({"type":"socks","server":"a","server_port":65535})", ""},
      {"port as a text", R"({"type":"socks","server":"a","server_port":"443"})", "invalid server port"},
      {"port as a float", R"({"type":"socks","server":"a","server_port":443.0})", "invalid server port"},
      {"port beyond int64", R"({"type":"socks","server":"a","server_port":18446744073709551615})",
       "invalid server port"},
      {"one port range as a text, no port needed", R"({"type":"socks","server":"a","server_ports":"1:2"})", ""},
      {"port ranges as a list", R"({"type":"socks","server":"a","server_ports":["1:2","3:3"]})", ""},
      {"second range without its colon", R"({"type":"socks","server":"a","server_ports":["1:2","5"]})",
       "invalid port range: 5"},
      {"range reversed", R"({"type":"socks","server":"a","server_ports":"9:8"})", "invalid port range: 9:8"},
      {"range beyond the port numbers", R"({"type":"socks","server":"a","server_ports":["1:65536"]})",
       "invalid port range: 1:65536"},
      {"range of six digits", R"({"type":"socks","server":"a","server_ports":["000001:2"]})",
       "invalid port range: 000001:2"},
      {"ranges with a number", R"({"type":"socks","server":"a","server_ports":["1:2",3]})",
       "server_ports is not a text"},
      {"null ranges: the port is read", R"({"type":"socks","server":"a","server_ports":null})", "invalid server port"},
      {"password as a number", R"({"type":"socks","server":"a","server_port":1,"password":1})",
       "password is not a text"},
  };
  // A missing uuid gives the same reason as a broken one, while a uuid of the wrong kind gets its
  // own. For alter_id the upper limit is 2147483647, so 2147483648 is the first value refused. TLS
  // that is present but disabled counts as no TLS for trojan. The hysteria2 rows with a bad obfs
  // carry no tls at all and still expect the obfs reason, which fixes that obfs is read before TLS
  // is demanded. Trojan passes without a password; anytls does not.
  const std::vector<CheckCase> protocols = {
      {"vless as written", vlessOutbound({}), ""},
      {"vless uuid of 32 digits", vlessOutbound({{"uuid", "3f2504e04f8911d39a0c0305e82c3301"}}), ""},
      {"vless uuid", vlessOutbound({{"uuid", "3f2504e0-4f89-11d3-9a0c-0305e82c330"}}), "parse uuid: invalid UUID"},
      {"vless without uuid", vlessOutbound({{"uuid", nullptr}}), "parse uuid: invalid UUID"},
      {"vless uuid as a number", vlessOutbound({{"uuid", 1}}), "uuid is not a text"},
      {"vless flow", vlessOutbound({{"flow", "xtls-rprx-direct"}}), "unsupported flow: xtls-rprx-direct"},
      {"vless vision flow", vlessOutbound({{"flow", "xtls-rprx-vision"}}), ""},
      {"vless flow as a number", vlessOutbound({{"flow", 1}}), "flow is not a text"},
      {"vless packet encoding", vlessOutbound({{"packet_encoding", "raw"}}), "unknown packet encoding: raw"},
      {"vless without TLS", vlessOutbound({{"tls", nullptr}}), ""},
      {"vmess alter_id and security",
       R"({"type":"vmess","server":"a","server_port":1,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","alter_id":0,"security":"zero"})",
       ""},
      {"vmess negative alter_id",
       R"({"type":"vmess","server":"a","server_port":1,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","alter_id":-1})",
       "invalid alter_id"},
      {"vmess alter_id past 2^31-1",
       R"({"type":"vmess","server":"a","server_port":1,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","alter_id":2147483648})",
       "invalid alter_id"},
      {"vmess alter_id as a text",
       R"({"type":"vmess","server":"a","server_port":1,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","alter_id":"0"})",
       "invalid alter_id"},
      {"vmess alter_id as a float",
       R"({"type":"vmess","server":"a","server_port":1,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","alter_id":1.5})",
       "invalid alter_id"},
      {"vmess security",
       R"({"type":"vmess","server":"a","server_port":1,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","security":"aes-256-gcm"})",
       "unknown security type: aes-256-gcm"},
      {"vmess empty security",
       R"({"type":"vmess","server":"a","server_port":1,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","security":""})",
       "unknown security type: "},
      {"vmess security as an object",
       R"({"type":"vmess","server":"a","server_port":1,"uuid":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","security":{}})",
       "security is not a text"},
      {"trojan without TLS", R"({"type":"trojan","server":"a","server_port":1,"password":"p"})", "TLS required"},
      {"trojan with TLS off", R"({"type":"trojan","server":"a","server_port":1,"tls":{"enabled":false}})",
       "TLS required"},
      {"trojan on TLS without password", R"({"type":"trojan","server":"a","server_port":1,"tls":{"enabled":true}})", ""},
      {"anytls without password", R"({"type":"anytls","server":"a","server_port":1,"tls":{"enabled":true}})",
       "missing password"},
      {"hysteria2 without TLS", R"({"type":"hysteria2","server":"a","server_port":1,"password":"p"})", "TLS required"},
      {"hysteria2 obfs",
       R"({"type":"hysteria2","server":"a","server_port":1,"obfs":{"type":"salamander","password":"o"},"tls":{"enabled":true}})",
       ""},
      {"hysteria2 obfs type", R"({"type":"hysteria2","server":"a","server_port":1,"obfs":{"type":"gost"}})",
       "unknown obfs type: gost"},
      {"hysteria2 obfs without type", R"({"type":"hysteria2","server":"a","server_port":1,"obfs":{}})",
       "unknown obfs type: "},
      {"hysteria2 obfs type as true", R"({"type":"hysteria2","server":"a","server_port":1,"obfs":{"type":true}})",
       "obfs.type is not a text"},
      {"hysteria2 obfs password", R"({"type":"hysteria2","server":"a","server_port":1,"obfs":{"type":"salamander","password":["x"]}})",
       "obfs.password is not a text"},
      {"hysteria2 obfs as a text", R"({"type":"hysteria2","server":"a","server_port":1,"obfs":"salamander"})",
       "obfs is not an object"},
      {"socks version", R"({"type":"socks","server":"a","server_port":1,"version":"5","username":"u"})", ""},
      {"socks version 6", R"({"type":"socks","server":"a","server_port":1,"version":"6"})", "unknown socks version: 6"},
      {"socks version as a number", R"({"type":"socks","server":"a","server_port":1,"version":5})",
       "version is not a text"},
      {"http username as a number", R"({"type":"http","server":"a","server_port":1,"username":1})",
       "username is not a text"},
  };
  // The 2022 methods treat the password as base64 keys joined by colons, with padding optional.
  // The key that passes for aes-128 is too short for aes-256, which asks for 32 bytes. A trailing
  // colon leaves an empty second key, and that fails to decode; a missing password likewise gives
  // the decode reason here, not "missing password" as for aes-128-gcm. The plugin rows use method
  // none, which needs no password, so only the plugin members can decide them.
  const std::vector<CheckCase> shadowsocks = {
      {"method and password", R"({"type":"shadowsocks","server":"a","server_port":1,"method":"aes-128-gcm","password":"p"})",
       ""},
      {"no method", R"({"type":"shadowsocks","server":"a","server_port":1,"password":"p"})", "unknown method: "},
      {"method", R"({"type":"shadowsocks","server":"a","server_port":1,"method":"rc4","password":"p"})",
       "unknown method: rc4"},
      {"method as a number", R"({"type":"shadowsocks","server":"a","server_port":1,"method":1})",
       "method is not a text"},
      {"no password", R"({"type":"shadowsocks","server":"a","server_port":1,"method":"aes-128-gcm"})",
       "missing password"},
      {"none needs no password", R"({"type":"shadowsocks","server":"a","server_port":1,"method":"none"})", ""},
      {"2022 key", R"({"type":"shadowsocks","server":"a","server_port":1,"method":"2022-blake3-aes-128-gcm","password":"AAAAAAAAAAAAAAAAAAAAAA=="})",
       ""},
      {"2022 identity key and key, unpadded",
       R"({"type":"shadowsocks","server":"a","server_port":1,"method":"2022-blake3-aes-128-gcm","password":"AAAAAAAAAAAAAAAAAAAAAA:AAAAAAAAAAAAAAAAAAAAAA"})",
       ""},
      {"2022 key too short", R"({"type":"shadowsocks","server":"a","server_port":1,"method":"2022-blake3-aes-256-gcm","password":"AAAAAAAAAAAAAAAAAAAAAA=="})",
       "bad key: need 32 bytes"},
      {"2022 key not base64", R"({"type":"shadowsocks","server":"a","server_port":1,"method":"2022-blake3-aes-128-gcm","password":"not base64!"})",
       "decode psk: illegal base64 data"},
      {"2022 second key empty", R"({"type":"shadowsocks","server":"a","server_port":1,"method":"2022-blake3-aes-128-gcm","password":"AAAAAAAAAAAAAAAAAAAAAA==:"})",
       "decode psk: illegal base64 data"},
      {"2022 without password", R"({"type":"shadowsocks","server":"a","server_port":1,"method":"2022-blake3-chacha20-poly1305"})",
       "decode psk: illegal base64 data"},
      {"plugin", R"({"type":"shadowsocks","server":"a","server_port":1,"method":"none","plugin":"obfs-local","plugin_opts":"obfs=http"})",
       ""},
      {"unknown plugin", R"({"type":"shadowsocks","server":"a","server_port":1,"method":"none","plugin":"simple-obfs"})",
       "plugin not found: simple-obfs"},
      {"plugin options as an object", R"({"type":"shadowsocks","server":"a","server_port":1,"method":"none","plugin_opts":{}})",
       "plugin_opts is not a text"},
  };
  // The enabled flag guards what lies under it at each level: with tls, utls or reality off, wrong
  // values inside are not read, so a numeric server_name or an unknown fingerprint passes. alpn
  // may be one text or a list of texts. A short id may be empty, but otherwise needs an even
  // number of hex digits within a limit: "abc" fails for its three digits, while
  // "0123456789abcdef01" has an even eighteen and fails on length alone.
  const std::vector<CheckCase> tls = {
      {"tls as a text", withTls("on"), "tls is not an object"},
      {"tls enabled as a text", withTls({{"enabled", "true"}}), "tls.enabled is not true or false"},
      {"tls off: its members are not read", withTls({{"enabled", false}, {"server_name", 1}}), ""},
      {"server name as a number", withTls({{"enabled", true}, {"server_name", 1}}),
       "tls.server_name is not a text"},
      {"insecure as a text", withTls({{"enabled", true}, {"insecure", "no"}}), "tls.insecure is not true or false"},
      {"alpn as a text", withTls({{"enabled", true}, {"alpn", "h2"}}), ""},
      {"alpn with a number", withTls({{"enabled", true}, {"alpn", Json::array({"h2", 1})}}),
       "tls.alpn is not a text"},
      {"utls as a list", withTls({{"enabled", true}, {"utls", Json::array()}}), "tls.utls is not an object"},
      {"utls enabled as a number", withTls({{"enabled", true}, {"utls", {{"enabled", 1}}}}),
       "tls.utls.enabled is not true or false"},
      {"utls fingerprint as true", withTls({{"enabled", true}, {"utls", {{"enabled", true}, {"fingerprint", true}}}}),
       "tls.utls.fingerprint is not a text"},
      {"utls fingerprint unknown", withTls({{"enabled", true}, {"utls", {{"enabled", true}, {"fingerprint", "okhttp"}}}}),
       "unknown uTLS fingerprint: okhttp"},
      {"utls off: any fingerprint", withTls({{"enabled", true}, {"utls", {{"enabled", false}, {"fingerprint", "okhttp"}}}}),
       ""},
      {"utls on without fingerprint", withTls({{"enabled", true}, {"utls", {{"enabled", true}}}}), ""},
      {"reality", realityOutbound({}), ""},
      {"reality as a text", withTls({{"enabled", true}, {"reality", "on"}}), "tls.reality is not an object"},
      {"reality off: not read", withTls({{"enabled", true}, {"reality", {{"enabled", false}, {"public_key", 1}}}}),
       ""},
      {"reality without utls", withTls({{"enabled", true}, {"reality", {{"enabled", true}}}}),
       "uTLS is required by reality client"},
      {"reality public key short", realityOutbound({{"public_key", "xyz"}}), "decode public_key: invalid key"},
      {"reality public key padded", realityOutbound({{"public_key", std::string(kRealityKey) + "="}}),
       "decode public_key: invalid key"},
      {"reality public key as a number", realityOutbound({{"public_key", 5}}), "tls.reality.public_key is not a text"},
      {"reality empty short id", realityOutbound({{"short_id", ""}}), ""},
      {"reality short id odd", realityOutbound({{"short_id", "abc"}}), "decode short_id: invalid short id"},
      {"reality short id too long", realityOutbound({{"short_id", "0123456789abcdef01"}}),
       "decode short_id: invalid short id"},
      {"reality short id not hex", realityOutbound({{"short_id", "zz"}}), "decode short_id: invalid short id"},
      {"reality short id as a number", realityOutbound({{"short_id", 7}}), "tls.reality.short_id is not a text"},
  };
  // Which members are read depends on the type: grpc ignores path, so "p" without a slash passes
  // there but fails for ws and http. http takes host as a text or a list, httpupgrade only as a
  // text. Null is treated by place: a header whose value is null passes, but a null inside a host
  // list is refused. Headers are judged in the order written, so with X and Y both wrong the
  // reason names X.
  const std::vector<CheckCase> transport = {
      {"transport as a list", withTransport(Json::array()), "transport is not an object"},
      {"transport without type", withTransport(Json::object()), "unknown transport type: "},
      {"transport type", withTransport({{"type", "quic"}}), "unknown transport type: quic"},
      {"transport type as a number", withTransport({{"type", 1}}), "transport.type is not a text"},
      {"ws path", withTransport({{"type", "ws"}, {"path", "/p"}, {"headers", {{"Host", "h"}}}}), ""},
      {"ws without path", withTransport({{"type", "ws"}}), ""},
      {"ws path without its slash", withTransport({{"type", "ws"}, {"path", "p"}}),
       "transport path must begin with /: p"},
      {"ws path as a number", withTransport({{"type", "ws"}, {"path", 1}}), "transport.path is not a text"},
      {"grpc service", withTransport({{"type", "grpc"}, {"service_name", "s"}, {"path", "p"}}), ""},
      {"grpc service as a list", withTransport({{"type", "grpc"}, {"service_name", Json::array({"s"})}}),
       "transport.service_name is not a text"},
      {"http hosts", withTransport({{"type", "http"}, {"host", Json::array({"a", "b"})}, {"path", "/"}}), ""},
      {"http host with a number", withTransport({{"type", "http"}, {"host", Json::array({"a", 2})}}),
       "transport.host is not a text"},
      {"http host with a null", withTransport({{"type", "http"}, {"host", Json::array({"a", nullptr})}}),
       "transport.host is not a text"},
      {"http host before path", withTransport({{"type", "http"}, {"host", 1}, {"path", "p"}}),
       "transport.host is not a text"},
      {"http path", withTransport({{"type", "http"}, {"path", "p"}}), "transport path must begin with /: p"},
      {"httpupgrade host", withTransport({{"type", "httpupgrade"}, {"host", "h"}, {"path", "/u"}}), ""},
      {"httpupgrade host list", withTransport({{"type", "httpupgrade"}, {"host", Json::array({"h"})}}),
       "transport.host is not a text"},
      {"headers as a text", withTransport({{"type", "ws"}, {"headers", "Host: h"}}),
       "transport.headers is not an object"},
      {"header lists and nulls", withTransport({{"type", "ws"}, {"headers", {{"Host", Json::array({"a", "b"})}, {"X", nullptr}}}}),
       ""},
      {"the first header that is no text", withTransport({{"type", "ws"}, {"headers", {{"Host", "h"}, {"X", 1}, {"Y", true}}}}),
       "transport.headers.X is not a text"},
      {"header list with an object", withTransport({{"type", "ws"}, {"headers", {{"Host", Json::array({Json::object()})}}}}),
       "transport.headers.Host is not a text"},
      {"path before headers", withTransport({{"type", "ws"}, {"path", "p"}, {"headers", {{"Host", 1}}}}),
       "transport path must begin with /: p"},
  };
  // Each row holds two faults at once and expects the reason of the one read first. Taken together
  // they fix the sequence type, server, port, credentials, flow, TLS, transport. Swapping two
  // steps in the check would leave the single-fault tables passing and show up here.
  const std::vector<CheckCase> order = {
      {"server before uuid", vlessOutbound({{"server", ""}, {"uuid", "x"}}), "missing server address"},
      {"port before password", R"({"type":"trojan","server":"a","password":1})", "invalid server port"},
      {"password before TLS", R"({"type":"trojan","server":"a","server_port":1,"password":1})",
       "password is not a text"},
      {"uuid before flow", vlessOutbound({{"uuid", "x"}, {"flow", "bad"}}), "parse uuid: invalid UUID"},
      {"flow before TLS", vlessOutbound({{"flow", "bad"}, {"tls", "on"}}), "unsupported flow: bad"},
      {"TLS before transport", vlessOutbound({{"tls", {{"enabled", true}, {"server_name", 1}}}, {"transport", {{"type", "quic"}}}}),
       "tls.server_name is not a text"},
      {"type read before the server", R"({"type":1})", "type is not a text"},
  };
  // A table is run only if it is listed here, so a new one must be added to this list. Pointers
  // keep the vectors from being copied into it.
  for (const auto* table : {&structure, &server, &protocols, &shadowsocks, &tls, &transport, &order}) {
    for (const auto& c : *table) {
      // Parsing throws on malformed JSON, which ends the whole test instead of failing one row, so
      // the raw texts above must be well formed even where the outbound they describe is wrong.
      const auto problem = client::OutboundCheck::problem(Json::parse(c.outbound));
      // An accepted outbound has no problem, and value_or turns that into the empty text such rows
      // expect. The comparison does not stop the loop, so one run reports every row that
      // disagrees.
      EXPECT_EQ(problem.value_or(""), c.reason) << c.what << ": " << c.outbound;
    }
  }
}
