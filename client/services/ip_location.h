#pragma once
// Where the client's traffic leaves the proxy: a public IP-geolocation service asked for our
// own address through the running core's local mixed port. Two services are asked in a fixed
// order, the second only when the first gives nothing.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/async/task.h"

namespace client {

// A value: a caller keeps the last one and replaces it whole.
struct IpLocation {
  std::string ip;
  double latitude = 0;
  double longitude = 0;
  std::string country;
  std::string city;

  // "IpLocation(<ip>, <country> <city>, <lat>/<lon>)", for logs.
  std::string toString() const;
};

class IpLocationService {
 public:
  // The connection and the answer's head each have this long.
  static constexpr std::chrono::seconds kPhaseLimit{5};
  // The whole answer, head and body, has this long and may be this large: a proxy that trickles
  // or floods cannot keep a lookup from ending.
  static constexpr std::chrono::seconds kAnswerLimit{15};
  static constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

  // Never fails: none when neither service gives a location.
  static async::Task<std::optional<IpLocation>> fetch(int port);

  static async::Task<std::optional<IpLocation>> _fetchFromFirstService(int port);
  static async::Task<std::optional<IpLocation>> _fetchFromSecondService(int port);
  // The body of a 200 answer as strict UTF-8, or none.
  static async::Task<std::optional<std::string>> _httpGet(std::string url, int port);

  // The two services' base URLs (deployment settings, section "ip_location"); a test points
  // them at names its fake proxy answers for. None puts the settings back.
  struct Services {
    std::string first;
    std::string second;
  };
  static Services services();
  static void overrideServicesForTests(std::optional<Services> services);
};

}  // namespace client
