#pragma once
// Small node lists and user entries shared by the configuration tests.
#include <string>

#include "client/services/singbox/singbox_config_builder.h"

namespace coreconfig_test {

using Json = nlohmann::ordered_json;

// A node name with every character that must be escaped in a path or query of the core's API.
inline const std::string kOddTag = "a/b%c+d#e f";

inline client::NodeList sampleNodes() {
  return {
      Json{{"protocol", "vless"}, {"name", "HK 01"}, {"address", "hk.example.net"}, {"port", 443},
           {"uuid", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"}, {"rate", 1},
           {"rawConfig",
            {{"security", "reality"}, {"sni", "www.example.com"}, {"fp", "chrome"},
             {"pbk", "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0"}, {"sid", "6ba85179e30d4fc2"},
             {"flow", "xtls-rprx-vision"}}}},
      Json{{"protocol", "vmess"}, {"name", "Tokyo JP 02"}, {"address", "203.0.113.7"}, {"port", "8443"},
           {"uuid", "b831381d-6324-4d53-ad4f-8cda48b30811"}, {"rate", "1.5"},
           {"rawConfig", {{"net", "ws"}, {"path", "/ray"}, {"host", "cdn.example.org"}, {"tls", "tls"}, {"aid", 0}}}},
      Json{{"protocol", "hysteria2"}, {"name", "美国 03"}, {"address", "us.example.net"}, {"port", 443},
           {"uuid", ""}, {"rawConfig", {{"password", "hy-secret"}, {"mport", "20000-30000"}, {"sni", " us.example.net "},
                                        {"obfs", "salamander"}, {"obfs_password", "o-pass"}}}},
      Json{{"protocol", "shadowsocks"}, {"name", "Plain 04"}, {"address", "198.51.100.4"}, {"port", 8388},
           {"rawConfig", {{"method", "chacha20-ietf-poly1305"}, {"password", "ss-pass"}}}},
  };
}

inline client::SingboxConfigInputs sampleInputs() {
  client::SingboxConfigInputs inputs;
  inputs.nodes = sampleNodes();
  inputs.chainProxies = {Json{{"name", "Office"}, {"type", "socks"}, {"server", "10.0.0.2"}, {"port", 1080},
                              {"username", "u"}, {"password", "p"}, {"detour", "香港优选"}, {"enabled", true}}};
  inputs.clashApiPort = 12440;
  inputs.routingRules = {Json{{"type", "domain_suffix"}, {"value", "example.com, example.org"}, {"comment", "work"},
                              {"outbound", "direct"}, {"enabled", true}}};
  inputs.mixedPort = 12450;
  inputs.dataDir = "/home/user/.local/share/app";
  inputs.clashApiSecret = "0123456789abcdef0123456789abcdef";
  return inputs;
}

}  // namespace coreconfig_test
