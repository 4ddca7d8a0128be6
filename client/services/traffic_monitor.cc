#include "client/services/traffic_monitor.h"

#include "client/services/app_logger.h"
#include "client/services/singbox/singbox_clash_api.h"
#include "platform/async/attempt.h"

namespace client {

namespace {

std::unique_ptr<async::Scope>& subscription() {
  static std::unique_ptr<async::Scope> scope;
  return scope;
}

void onFrame(std::int64_t down, std::int64_t up) { TrafficMonitor::traffic().set(TrafficSnapshot{up, down}); }

async::Task<void> follow(async::Scope* owner, async::Task<void> stream) {
  async::Outcome<void> followed = co_await async::attempt(std::move(stream));
  if (!followed) appLogger.d("[TrafficMonitor] stream error: " + followed.describe());
  TrafficMonitor::traffic().set(TrafficSnapshot{});
  // The stream has ended: the monitor counts as stopped. The scope is released later, never
  // from inside one of its own coroutines.
  if (subscription().get() == owner) {
    auto* ended = subscription().release();
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) {
      delete static_cast<async::Scope*>(p);
      return G_SOURCE_REMOVE;
    }, ended, nullptr);
  }
}

}  // namespace

Observable<TrafficSnapshot>& TrafficMonitor::traffic() {
  static Observable<TrafficSnapshot> value;
  return value;
}

void TrafficMonitor::start(SingboxClashApi& api) {
  stop(api);
  subscription() = std::make_unique<async::Scope>();
  subscription()->spawn(follow(subscription().get(), api.subscribeTraffic(onFrame)), "traffic monitor");
}

void TrafficMonitor::stop(SingboxClashApi& api) {
  subscription().reset();
  async::Scope closing;
  closing.spawn(api.closeTraffic(), "close traffic");
  traffic().set(TrafficSnapshot{});
}

bool TrafficMonitor::running() { return subscription() != nullptr; }

}  // namespace client
