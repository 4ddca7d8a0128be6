#pragma once
// Where the client's traffic leaves the proxy: a public IP-geolocation service asked for our
// own address through the running core's local mixed port. Two services are asked in a fixed
// order, the second only when the first gives nothing.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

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

  // The two services' base URLs.
  struct Services {
    std::string first;
    std::string second;
  };

  // The services the deployment settings name (section "ip_location").
  IpLocationService();
  explicit IpLocationService(Services services) : _services(std::move(services)) {}

  // Never fails: none when neither service gives a location. The lookup keeps its own copy of
  // the services, so it may outlive this object.
  async::Task<std::optional<IpLocation>> fetch(int port) const;

 private:
  Services _services;
};

}  // namespace client
