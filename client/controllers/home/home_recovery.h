#pragma once
// What brings the page back: the core watchdog, which restarts a core that vanished or went
// silent (two misses, then a back-off between restarts), and the reconnect from offline mode,
// every 60 s and at the banner's tap. Writes the watchdog's and the reconnect's fields of the
// page's state.
#include <chrono>
#include <functional>
#include <optional>

#include "client/controllers/home/home_apply.h"
#include "client/controllers/home/home_engine.h"
#include "client/controllers/home/home_panel.h"
#include "client/controllers/home/page.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/async/timer.h"

namespace client {

class HomeRecovery {
 public:
  static constexpr std::chrono::seconds watchdogPeriod{5};
  static constexpr std::chrono::seconds reconnectPeriod{60};
  static constexpr std::chrono::seconds restartCountResetAfter{120};

  // A restart goes through `apply`'s queue, between node applications.
  HomeRecovery(home::Page& page, HomeEngine& engine, HomePanel& panel, HomeApply& apply);
  ~HomeRecovery() { close(); }
  HomeRecovery(const HomeRecovery&) = delete;
  HomeRecovery& operator=(const HomeRecovery&) = delete;

  // The end of the page: the timers go, a restart or an attempt stops where it waits.
  void close();
  // Back online: the subscription is fetched again (awaited, so that the banner's spinner turns
  // until it is in), and the notices (started only).
  void setOnBackOnline(std::function<async::Task<void>()> fetchSubscribe, std::function<void()> fetchNotices) {
    _fetchSubscribe = std::move(fetchSubscribe);
    _fetchNotices = std::move(fetchNotices);
  }

  void startCoreWatchdog();
  async::Task<void> checkCore();
  async::Task<void> reviveCore(SubscribeData subscribe);
  // Seconds of back-off before the watchdog's next restart, by the restarts made so far.
  static int restartBackoffSeconds(int restarts);

  void startReconnectTimer();
  void stopReconnectTimer();
  bool reconnectTimerActive() const { return _reconnectTimer && _reconnectTimer->active(); }
  // The offline banner's tap: an attempt that says when it failed.
  void tapReconnect();
  // A silent attempt without waiting (the offline start's first).
  void reconnect();
  // One attempt; attempts that overlap are one. `manual`: a failure is told.
  async::Task<void> tryReconnect(bool manual = false);

 private:
  bool shown() const { return _page.shown() && !_scope.stopped(); }
  std::chrono::steady_clock::time_point now() const;
  async::Task<void> watchOnce(SubscribeData subscribe);
  async::Task<void> reconnectSteps(bool manual);
  async::Task<void> onSessionExpired();

  home::Page& _page;
  HomePageState& _s;
  HomeEngine& _engine;
  HomePanel& _panel;
  HomeApply& _apply;
  std::function<async::Task<void>()> _fetchSubscribe;
  std::function<void()> _fetchNotices;
  // Optional: a timer is made only when it is started.
  std::optional<async::Timer> _watchdogTimer;
  std::optional<async::Timer> _reconnectTimer;
  // Declared last: destroyed first, so that no coroutine outlives the fields it uses.
  async::Scope _scope;
};

}  // namespace client
