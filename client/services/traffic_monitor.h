#pragma once
// The latest traffic rates of the running core, for the screens. Started after every start,
// reload and restart of the core; a core that goes away ends the stream and the value falls back
// to zero.
#include <cstdint>
#include <memory>

#include "client/services/observable.h"
#include "platform/async/scope.h"

namespace client {

class SingboxClashApi;

struct TrafficSnapshot {
  std::int64_t up = 0;
  std::int64_t down = 0;
  bool operator==(const TrafficSnapshot&) const = default;
};

class TrafficMonitor {
 public:
  static Observable<TrafficSnapshot>& traffic();
  // Stops, then follows a new traffic stream of `api`.
  static void start(SingboxClashApi& api);
  // Stops following, closes the traffic stream of `api` and resets the value to zero.
  static void stop(SingboxClashApi& api);
  static bool running();
};

}  // namespace client
