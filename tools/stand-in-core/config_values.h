#pragma once
// Readers for the value formats of the configuration, each as strict as the core's own.
#include <chrono>
#include <optional>
#include <string>

namespace standin {

// Go duration text ("30m", "1h30m", "500ms", "0").
std::optional<std::chrono::nanoseconds> parseDuration(const std::string& text);
// An IPv4 or IPv6 address without brackets.
bool parseAddress(const std::string& text);
// address/length, the host bits may be set.
bool parsePrefix(const std::string& text);
// "host:port" or "[v6]:port" with a port from 0 to 65535.
struct HostPort {
  std::string host;
  int port;
};
std::optional<HostPort> parseHostPort(const std::string& text);
bool isHostName(const std::string& text);
// The compile error of a pattern, or none.
std::optional<std::string> regexError(const std::string& pattern);
bool isUuid(const std::string& text);
// 32 bytes in unpadded URL-safe base64.
bool isRealityPublicKey(const std::string& text);
// Up to 8 bytes in hex.
bool isRealityShortId(const std::string& text);
bool isShadowsocksMethod(const std::string& method);
// What is wrong with the password of a 2022 method (never the password itself), or none.
std::optional<std::string> shadowsocksKeyProblem(const std::string& method, const std::string& password);
// "first:last" with 1 <= first <= last <= 65535.
bool isPortRange(const std::string& text);

}  // namespace standin
