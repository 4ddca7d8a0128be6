#pragma once
// The latest traffic rates of the running core, for the screens. Started after every start,
// reload and restart of the core; a core that goes away ends the stream and the value falls back
// to zero. One monitor per control API client, owned by the core service beside its client.
#include <cstdint>
#include <memory>

#include "client/services/observable.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class SingboxClashApi;

struct TrafficSnapshot {
  std::int64_t up = 0;
  std::int64_t down = 0;
  bool operator==(const TrafficSnapshot&) const = default;
};

class TrafficMonitor {
 public:
  // Follows the traffic stream of `api`, which outlives the monitor.
  explicit TrafficMonitor(SingboxClashApi& api) : _api(api) {}
  TrafficMonitor(const TrafficMonitor&) = delete;
  TrafficMonitor& operator=(const TrafficMonitor&) = delete;

  Observable<TrafficSnapshot>& traffic() { return _traffic; }
  // Stops, then follows a new traffic stream of the client.
  void start();
  // Stops following, closes the client's traffic stream and resets the value to zero.
  void stop();
  bool running() const { return _subscription != nullptr; }

 private:
  async::Task<void> _follow(async::Scope* owner, async::Task<void> stream);

  SingboxClashApi& _api;
  Observable<TrafficSnapshot> _traffic;
  // Following the stream; goes first, with the stream it follows.
  std::unique_ptr<async::Scope> _subscription;
};

}  // namespace client
