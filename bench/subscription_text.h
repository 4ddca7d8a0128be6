#pragma once
// A subscription of the six link schemes in turn, one link per line, as the benchmarks read it.
#include <string>

#include "client/services/singbox/protocols/proto_utils.h"

namespace bench {

// prefix + i + suffix, appended piece by piece (GCC 12 warns falsely on "literal" + string).
inline std::string numbered(const char* prefix, int i, const char* suffix = "") {
  std::string out(prefix);
  out.append(std::to_string(i)).append(suffix);
  return out;
}

inline std::string vmessLine(int i) {
  nlohmann::ordered_json body = {{"ps", numbered("日本 ", i)}, {"add", numbered("v", i, ".example")},
                                 {"port", "443"}, {"id", "9f1c2d3e-4b5a-6789-abcd-ef0123456789"}, {"aid", "0"},
                                 {"net", "ws"}, {"path", "/ws"}, {"tls", "tls"}};
  return "vmess://" + client::ProtoUtils::base64(body.dump());
}

// Plain text with CRLF line ends.
inline std::string mixedSubscription(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    auto n = std::to_string(i);
    switch (i % 6) {
      case 0: text += vmessLine(i); break;
      case 1:
        text += "vless://9f1c2d3e-4b5a-6789-abcd-ef0123456789@l" + n +
                ".example:443?type=ws&security=tls&sni=s.example&path=%2Fws&alpn=h2,http/1.1"
                "#%E9%A6%99%E6%B8%AF%20" + n;
        break;
      case 2: text += "trojan://p%40ss@t" + n + ".example:443?sni=s&allowInsecure=1#T " + n; break;
      case 3: text += "ss://YWVzLTEyOC1nY206YWI_fj4@s" + n + ".example:8388#SS%20" + n; break;
      case 4:
        text += "hy2://pw@h" + n + ".example:443/?sni=s&obfs=salamander&obfs-password=o"
                "&mport=20000-30000#H" + n;
        break;
      default: text += "anytls://pw@a" + n + ".example:443/?sni=s&insecure=0#A" + n; break;
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace bench
