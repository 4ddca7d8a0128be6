/*
 * Builds the fixed inputs that the configuration tests feed to the builder: a small well-formed
 * set, and a set full of values that are hard to write. The well-formed inputs wrap the sample
 * nodes and add one chain proxy and one routing rule, while the awkward ones assemble their own
 * nodes. Both come back by value, so a test can flip switches such as tun on its own copy before
 * building. The golden fixtures hold the text built from both sets, so a changed value, name or
 * order here changes that expected text too.
 */
#pragma once
// Small node lists and user entries shared by the configuration tests.
#include <cstdint>
#include <limits>
#include <string>

#include "client/services/singbox/singbox_config_builder.h"

namespace coreconfig_test {

using Json = nlohmann::ordered_json;

// A node name with every character that must be escaped in a path or query of the core's API.
inline const std::string kOddTag = "a/b%c+d#e f";

inline client::NodeList sampleNodes() {
  return {
      client::NodeRecord{{"protocol", "vless"}, {"name", "HK 01"}, {"address", "hk.example.net"}, {"port", 443},
           {"uuid", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"}, {"rate", 1},
           {"rawConfig",
            {{"security", "reality"}, {"sni", "www.example.com"}, {"fp", "chrome"},
             {"pbk", "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0"}, {"sid", "6ba85179e30d4fc2"},
             {"flow", "xtls-rprx-vision"}}}},
      client::NodeRecord{{"protocol", "vmess"}, {"name", "Tokyo JP 02"}, {"address", "203.0.113.7"}, {"port", "8443"},
           {"uuid", "b831381d-6324-4d53-ad4f-8cda48b30811"}, {"rate", "1.5"},
           {"rawConfig", {{"net", "ws"}, {"path", "/ray"}, {"host", "cdn.example.org"}, {"tls", "tls"}, {"aid", 0}}}},
      client::NodeRecord{{"protocol", "hysteria2"}, {"name", "美国 03"}, {"address", "us.example.net"}, {"port", 443},
           {"uuid", ""}, {"rawConfig", {{"password", "hy-secret"}, {"mport", "20000-30000"}, {"sni", " us.example.net "},
                                        {"obfs", "salamander"}, {"obfs_password", "o-pass"}}}},
      client::NodeRecord{{"protocol", "shadowsocks"}, {"name", "Plain 04"}, {"address", "198.51.100.4"}, {"port", 8388},
           {"rawConfig", {{"method", "chacha20-ietf-poly1305"}, {"password", "ss-pass"}}}},
  };
}

// Leaves tun, allowLan and the cache path at their defaults, and the golden tests set them as
// needed.
inline client::SingboxConfigInputs sampleInputs() {
  client::SingboxConfigInputs inputs;
  inputs.nodes = sampleNodes();
  // The detour names a region group, which exists only because HK 01 is among the sample nodes.
  inputs.chainProxies = {Json{{"name", "Office"}, {"type", "socks"}, {"server", "10.0.0.2"}, {"port", 1080},
                              {"username", "u"}, {"password", "p"}, {"detour", "香港优选"}, {"enabled", true}}};
  inputs.clashApiPort = 12440;
  // One entry carries two suffixes separated by a comma and a blank.
  inputs.routingRules = {Json{{"type", "domain_suffix"}, {"value", "example.com, example.org"}, {"comment", "work"},
                              {"outbound", "direct"}, {"enabled", true}}};
  inputs.mixedPort = 12450;
  inputs.dataDir = "/home/user/.local/share/app";
  inputs.clashApiSecret = "0123456789abcdef0123456789abcdef";
  return inputs;
}

// Every outbound kind with the texts and numbers a writer gets wrong: quotes, backslashes,
// control characters, NUL, non-ASCII, malformed UTF-8 (also beyond the library's 512-byte
// buffer), extreme and negative numbers, and copied values of every JSON type.
inline client::SingboxConfigInputs awkwardInputs() {
  using I64 = std::numeric_limits<std::int64_t>;
  // Each round adds four bytes: two for é, one for the quote and one stray 0xff. The 300 rounds
  // make 1200 bytes, well past the 512-byte buffer, with something to escape or replace all along
  // the way.
  std::string longName;
  for (int i = 0; i < 300; ++i) longName += "é\"\xff";
  // The length is given because a plain literal would end at the NUL and leave just "nul"; three
  // letters, the NUL and four letters make 8.
  const std::string withNul("nul\0byte", 8);
  // Empty containers at several depths, where a pretty printer must write {} or [] without a line
  // break inside.
  const Json deep = {{"nested", {{"deep", Json::array({Json::object(), Json::array(), Json::array({Json::array()})})}}}};
  // Many of these nodes are refused by the check and never reach the document, for instance those
  // with the uuid "U". They still count, because the text tests also convert each node alone. The
  // malformed name holds an overlong form, a surrogate, a code point beyond U+10FFFF and a
  // sequence cut short. The two trojan nodes named direct must stay acceptable: they clash with
  // the fixed outbound and with each other, and the tests need at least one node that is written.
  client::NodeList nodes = {
      client::NodeRecord{{"protocol", "vless"}, {"name", "quote \" back \\ slash / tab\t"}, {"address", "v.example"}, {"port", 443},
           {"uuid", "U"},
           {"rawConfig", {{"security", "reality"}, {"sni", "s"}, {"fp", "chrome"}, {"pbk", "K"}, {"sid", "01"},
                          {"flow", "xtls-rprx-vision"}, {"net", "ws"}, {"path", "/p?q=\"1\""}, {"host", "h.example"}}}},
      client::NodeRecord{{"protocol", "VLESS"}, {"name", "控制\x01\x1f\x7f字符\b\f\r"}, {"address", "服务器.例子"}, {"port", "  8443 "},
           {"uuid", withNul},
           {"rawConfig", {{"tls", true}, {"skip-cert-verify", true}, {"fp", true}, {"net", "grpc"},
                          {"serviceName", Json::array({"a", 1})}, {"flow", 12}}}},
      client::NodeRecord{{"protocol", "vless"}, {"name", "bad \xff\xfe utf8 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe4\xb8"},
           {"address", "\x80lead"}, {"port", -5},
           {"rawConfig", {{"id", "I"}, {"security_type", "tls"}, {"sni", nullptr}, {"net", "h2"}, {"host", "single"},
                          {"path", Json::object()}}}},
      client::NodeRecord{{"protocol", "vless"}, {"name", "🚀 HK \xef\xbf\xbe \xf4\x8f\xbf\xbf \xc2\x80 \xe2\x80\xa8"}, {"address", "a"},
           {"port", I64::max()}, {"uuid", "U"},
           {"rawConfig", {{"security", "tls"}, {"net", "tcp"}, {"type", "http"}, {"host", Json::array({"h1", 2, true, nullptr})},
                          {"sni", 0.1}}}},
      client::NodeRecord{{"protocol", "vmess"}, {"name", "Tokyo JP\n"}, {"address", "v"}, {"port", std::numeric_limits<std::uint64_t>::max()},
           {"uuid", "U"}, {"alterId", 1.5},
           {"rawConfig", {{"tls", "tls"}, {"host", "h"}, {"net", "ws"}, {"scy", {{"k", Json::array()}}}}}},
      client::NodeRecord{{"protocol", "VmEsS"}, {"name", "US 2"}, {"address", "v"}, {"port", 1.5}, {"uuid", "U"},
           {"rawConfig", {{"aid", I64::min()}, {"security", "tls"}, {"sni", "s"}, {"allowInsecure", true}, {"net", "tcp"},
                          {"type", "http"}, {"host", "h"}}}},
      client::NodeRecord{{"protocol", "vmess"}, {"name", "SG"}, {"address", "v"}, {"port", 0}, {"uuid", ""},
           {"rawConfig", {{"aid", -0.0}, {"net", "http"}, {"host", Json::array()}, {"path", 1e300}}}},
      client::NodeRecord{{"protocol", "trojan"}, {"name", "T \"1\""}, {"address", "t"}, {"port", "abc"}, {"uuid", "pw \\ \"x\""},
           {"rawConfig", {{"allowInsecure", true}, {"network", "grpc"}, {"path", "g\u2028"}}}},
      client::NodeRecord{{"protocol", "trojan"}, {"name", longName}, {"address", "t"}, {"uuid", "u"}, {"rawConfig", "junk"}},
      client::NodeRecord{{"protocol", "anytls"}, {"name", "A"}, {"address", "a"}, {"port", 443},
           {"rawConfig", {{"password", deep}, {"insecure", true}, {"fp", ""}, {"security", "reality"}, {"pbk", "K"},
                          {"sid", 7}, {"net", "ws"}}}},
      client::NodeRecord{{"protocol", "shadowsocks"}, {"name", "SS é"}, {"address", "s"}, {"port", 8388},
           {"rawConfig", {{"cipher", "chacha20-ietf-poly1305"}, {"password", "p\x02"}, {"plugin", "obfs-local"},
                          {"plugin_opts", {{"mode", "http"}, {"n", 1e300}, {"m", 5e-324}, {"list", Json::array({1, -2, 3.25})}}}}}},
      client::NodeRecord{{"protocol", "shadowsocks"}},
      client::NodeRecord{{"protocol", "hysteria2"}, {"name", "H"}, {"address", "h"}, {"port", 443}, {"uuid", "u"},
           {"rawConfig", {{"mport", " 443 ,1000-2000,abc,"}, {"auth", "a\\b"}, {"obfs", "salamander"},
                          {"obfs-password", Json::array({"x"})}, {"sni", " s\xe3\x80\x80 "}, {"insecure", true}}}},
      client::NodeRecord{{"protocol", "hysteria2"}, {"name", ""}, {"address", " 1.2.3.4 "}, {"port", "x"},
           {"rawConfig", {{"password", I64::max()}, {"obfs", true}, {"sni", "\"q\""}}}},
      client::NodeRecord{{"protocol", "socks"}, {"name", "\"direct\""}, {"address", "x"}, {"port", 0}},
      client::NodeRecord{{"protocol", "trojan"}, {"name", "direct"}, {"address", "t"}, {"port", 1}},
      client::NodeRecord{{"protocol", "trojan"}, {"name", "direct"}, {"address", "t"}, {"port", 2}},
  };
  client::SingboxConfigInputs inputs;
  inputs.nodes = std::move(nodes);
  // The first detour names a node from the list and the second a region group. The second port is
  // the highest valid one, given as text.
  inputs.chainProxies = {
      Json{{"name", "链 \"C\""}, {"server", "10.0.0.1"}, {"port", 1080}, {"username", "u\n"}, {"password", "p\\"},
           {"detour", "US 2"}},
      Json{{"name", "H\xff"}, {"type", "http"}, {"server", "h\x01"}, {"port", "65535"}, {"detour", "日本优选"}}};
  // One value mixes a comma, quotes, a line break and a stray byte, so that splitting and escaping
  // meet in the same text.
  inputs.routingRules = {Json{{"type", "domain"}, {"value", "a.example, \"q\".example\n\xff.example"}, {"outbound", "block"}},
                         Json{{"type", "process_name"}, {"value", "tab\tname"}, {"outbound", "direct"}}};
  // Both switches are on to write the larger document; the text test also covers the same inputs
  // with them off.
  inputs.tun = true;
  inputs.allowLan = true;
  // While this is set, the default cache path isn't used. The text test resets it to have that
  // path derived from dataDir.
  inputs.cacheFilePath = "/tmp/ca\"che\\é.db";
  // Ends in the lead byte of a longer UTF-8 sequence. Once a slash and a file name are appended,
  // the broken sequence sits in the middle of the path.
  inputs.dataDir = "/data/\x7f\xe4";
  inputs.clashApiPort = -1;
  // The most negative int has no positive counterpart in its type, so a writer that negates before
  // printing digits would overflow.
  inputs.mixedPort = std::numeric_limits<int>::min();
  // The literal is split because c is a hex digit: joined up, the escape would read on past 1b.
  inputs.clashApiSecret = "se\x1b" "cret";
  return inputs;
}

}  // namespace coreconfig_test
