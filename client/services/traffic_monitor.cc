#include "client/services/traffic_monitor.h"

#include "client/services/app_logger.h"
#include "client/services/singbox/singbox_clash_api.h"
#include "platform/async/attempt.h"

namespace client {

async::Task<void> TrafficMonitor::_follow(async::Scope* owner, async::Task<void> stream) {
  async::Outcome<void> followed = co_await async::attempt(std::move(stream));
  if (!followed) appLogger.d("[TrafficMonitor] stream error: " + followed.describe());
  _traffic.set(TrafficSnapshot{});
  // The stream has ended: the monitor counts as stopped. The scope is released later, never
  // from inside one of its own coroutines.
  if (_subscription.get() == owner) {
    auto* ended = _subscription.release();
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) {
      delete static_cast<async::Scope*>(p);
      return G_SOURCE_REMOVE;
    }, ended, nullptr);
  }
}

void TrafficMonitor::start() {
  stop();
  _subscription = std::make_unique<async::Scope>();
  // The stream ends when the subscription goes: no frame reaches a monitor that is gone.
  auto onFrame = [this](std::int64_t down, std::int64_t up) { _traffic.set(TrafficSnapshot{up, down}); };
  _subscription->spawn(_follow(_subscription.get(), _api.subscribeTraffic(onFrame)), "traffic monitor");
}

void TrafficMonitor::stop() {
  _subscription.reset();
  async::Scope closing;
  closing.spawn(_api.closeTraffic(), "close traffic");
  _traffic.set(TrafficSnapshot{});
}

}  // namespace client
