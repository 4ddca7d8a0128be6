#pragma once
// The client's way to talk to the running core's Clash-compatible control API: routing mode,
// the selector, groups, delay tests and the live traffic stream. Every call reads the address
// and secret at the moment it starts, and sends the secret as a Bearer token.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/async/task.h"
#include "platform/http/client.h"

namespace client {

struct ClashApiEndpoint {
  std::string address;  // "127.0.0.1:" + the control API port
  std::string secret;   // drawn for every core start; never logged
};

class SingboxClashApi {
 public:
  // `endpoint` tells where the running core listens, and with which secret; every call asks it
  // as it starts. The core service owns the one client of the running client.
  explicit SingboxClashApi(std::function<ClashApiEndpoint()> endpoint);
  SingboxClashApi(const SingboxClashApi&) = delete;
  SingboxClashApi& operator=(const SingboxClashApi&) = delete;

  ClashApiEndpoint endpoint() const;
  // A fresh secret for one core start: 32 hexadecimal digits from the secure random source.
  static std::string newSecret();

  // The answers of the reads, or none on any failure (logged at debug level).
  async::Task<std::optional<nlohmann::json>> fetchClashConfig();
  async::Task<std::optional<nlohmann::json>> fetchGroupInfo(std::string tag);
  async::Task<std::optional<std::string>> fetchGroupNow(std::string tag);
  // The delay of `tag` reaching `testUrl` (the deployment's connectivity-test URL).
  async::Task<std::optional<std::int64_t>> measureNodeLatencyViaClashApi(std::string tag,
                                                                         std::chrono::milliseconds limit,
                                                                         std::string testUrl);
  async::Task<std::optional<std::int64_t>> fetchNodeCachedLatency(std::string tag);

  // Whether the control API answers anything within `limit` (a stopped or hung core does not,
  // though its socket still accepts). Never fails.
  async::Task<bool> answers(std::chrono::milliseconds limit);

  // Failures, including an answer outside 200..299, reach the caller.
  async::Task<void> setClashMode(std::string mode);
  async::Task<void> switchNode(std::string tag);

  // Runs until the traffic stream ends (the socket closes, fails, or is replaced), calling
  // onFrame(down, up) for every traffic message. Never fails: errors end the stream. Once
  // started it no longer needs this client.
  async::Task<void> subscribeTraffic(std::function<void(std::int64_t down, std::int64_t up)> onFrame);
  async::Task<void> closeTraffic();

  // A client that never uses a proxy, its connection time limit `limit`.
  static std::unique_ptr<http::Client> directHttpClient(std::chrono::milliseconds limit = std::chrono::seconds(3));

  // A path segment: letters, digits and - _ . ! ~ * ' ( ) stay, all else is %XX of its bytes.
  static std::string encodePathComponent(std::string_view text);
  // A query value: letters, digits and - . _ ~ stay, a blank becomes "+", all else %XX.
  static std::string encodeQueryComponent(std::string_view text);

 private:
  struct TrafficSlot;

  static std::string _baseUrl(const ClashApiEndpoint& endpoint);
  async::Task<std::string> _httpGet(std::string url, std::chrono::milliseconds limit);
  async::Task<void> _httpPut(std::string url, nlohmann::json body);
  async::Task<void> _httpPatch(std::string url, nlohmann::json body);
  async::Task<void> _send(std::string method, std::string url, nlohmann::json body);
  std::shared_ptr<http::Client> _session();

  std::function<ClashApiEndpoint()> _endpoint;
  // This client's one traffic stream; shared with the stream's reader, which may outlast it.
  std::shared_ptr<TrafficSlot> _traffic;
  // Every call of this client to the control port goes through its one session, made at the
  // first call, whose kept-alive connections the calls share: a session of its own per call left
  // one closed connection behind each (thousands in TIME_WAIT after one start with a long node
  // list, near the whole local port range). Shared with the calls under way, which may outlast
  // the client; no other client shares it.
  std::shared_ptr<http::Client> _http;
};

}  // namespace client
