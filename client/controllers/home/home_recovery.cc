// The core watchdog and the reconnect from offline mode.
#include "client/controllers/home/home_recovery.h"

#include <optional>
#include <string>
#include <utility>

#include "client/controllers/home/home_support.h"
#include "client/services/app_logger.h"
#include "platform/async/attempt.h"
#include "platform/async/clock.h"
#include "platform/l10n/l10n.h"

namespace client {

// Two periodic loops act on the page's shared state: one looks for a dead core, the other tries to
// leave offline mode. checkCore passes to watchOnce, which counts misses and puts reviveCore on
// HomeApply's queue; tryReconnect wraps reconnectSteps, which needs a route before it asks for the
// login status. Both run as coroutines in _scope behind a busy flag, and shown() is tested again
// along the way because the page can close during a wait.
HomeRecovery::HomeRecovery(home::Page& page, HomeEngine& engine, HomePanel& panel, HomeApply& apply)
    : _page(page), _s(page.state()), _engine(engine), _panel(panel), _apply(apply) {
  _scope.follow(page.scope());
}

void HomeRecovery::close() {
  // Stopped first, so shown() is already false for whatever still runs. The destructor repeats
  // close(), so each step must bear a second call.
  _scope.stop();
  _reconnectTimer.reset();
  _watchdogTimer.reset();
  _fetchSubscribe = nullptr;
  _fetchNotices = nullptr;
}

std::chrono::steady_clock::time_point HomeRecovery::now() const { return async::clock().steady_now(); }

int HomeRecovery::restartBackoffSeconds(int restarts) {
  static constexpr int table[] = {0, 15, 60, 300};
  // Clamped to the table: -1 gives 0 s, 1 gives 15 s, 7 gives 300 s like 3.
  if (restarts < 0) restarts = 0;
  if (restarts > 3) restarts = 3;
  return table[restarts];
}

void HomeRecovery::startCoreWatchdog() {
  if (_watchdogTimer) return;
  _watchdogTimer.emplace(async::Timer::periodic(watchdogPeriod, [this] { _scope.spawn(checkCore(), "home watchdog"); }));
}

async::Task<void> HomeRecovery::checkCore() {
  // A revive can outlast the 5 s period, so later ticks turn back on watchdogBusy. The
  // subscribeData test must precede unusableHint, which dereferences it.
  if (!shown() || _s.watchdogBusy || _s.togglingTun || !_s.subscribeData || _s.nodeList.empty() ||
      _s.configRejected || home::unusableHint(*_s.subscribeData)) {
    co_return;
  }
  home::Busy busy(_s.watchdogBusy);
  auto watched = co_await async::attempt(watchOnce(*_s.subscribeData));
  if (!watched) appLogger.w("[Home] core watchdog failed: " + watched.describe());
}

async::Task<void> HomeRecovery::watchOnce(SubscribeData subscribe) {
  const auto at = now();
  // A core that is there but silent (stopped, hung) serves no traffic: it counts as missing.
  bool missing = _engine.coreMissing();
  if (!missing) missing = co_await _engine.coreUnresponsive();
  if (!missing) {
    // One good check clears the misses, so only consecutive ones count. The restart count stays
    // longer: 100 s after the last restart it still stands, at 125 s it drops to 0, so a core that
    // keeps dying meets growing back-offs.
    _s.coreMisses = 0;
    if (_s.coreRestarts > 0 && _s.lastCoreRestartAt && at - *_s.lastCoreRestartAt > restartCountResetAfter) {
      _s.coreRestarts = 0;
    }
    co_return;
  }
  ++_s.coreMisses;
  if (_s.coreMisses < 2 || !shown()) co_return;
  const int backoff = restartBackoffSeconds(_s.coreRestarts);
  // Whole seconds, cut down: after one restart 14.9 s counts as 14 and waits, 15.2 s goes ahead.
  // Misses are kept while waiting.
  const bool waiting = _s.lastCoreRestartAt &&
                       std::chrono::duration_cast<std::chrono::seconds>(at - *_s.lastCoreRestartAt).count() < backoff;
  if (waiting) co_return;
  _s.coreMisses = 0;
  auto revive = _apply.queued(reviveCore(std::move(subscribe)));
  co_await std::move(revive);
}

async::Task<void> HomeRecovery::reviveCore(SubscribeData subscribe) {
  // Asked again because the queue may have held this back while a node application brought the
  // core up.
  if (!shown()) co_return;
  const bool gone = _engine.coreMissing();
  bool silent = false;
  if (!gone) silent = co_await _engine.coreUnresponsive();
  if (!gone && !silent) co_return;
  // Counted before the outcome is known, so a failed restart lengthens the back-off too.
  ++_s.coreRestarts;
  _s.lastCoreRestartAt = now();
  appLogger.w("[Home] core is not running, restarting (attempt " + std::to_string(_s.coreRestarts) +
              ", tun=" + home::flag(_engine.tunEnabled()) + ", systemProxy=" + home::flag(_s.systemProxyOn) + ")");
  // Ends HomeSelector's polls and delay reads of the old core, which compare their epoch with this
  // one.
  ++_s.pollEpoch;
  _s.coreRunning = false;
  _page.changed();
  if (silent) {
    // Held but deaf: the node application would take it for running. It goes first.
    appLogger.w("[Home] core control API does not answer, stopping it");
    co_await _engine.stop();
  }
  co_await _apply.applyNodes(_s.nodeList, std::move(subscribe));
  if (shown() && _s.coreRunning) appLogger.i("[Home] core restarted");
}

void HomeRecovery::startReconnectTimer() {
  if (reconnectTimerActive() || !shown()) return;
  _reconnectTimer.emplace(
      async::Timer::periodic(reconnectPeriod, [this] { _scope.spawn(tryReconnect(false), "home reconnect timer"); }));
}

void HomeRecovery::stopReconnectTimer() { _reconnectTimer.reset(); }

void HomeRecovery::tapReconnect() { _scope.spawn(tryReconnect(true), "home reconnect"); }

void HomeRecovery::reconnect() { _scope.spawn(tryReconnect(false), "home reconnect"); }

async::Task<void> HomeRecovery::tryReconnect(bool manual) {
  if (!_panel.offlineMode() || _s.reconnecting) co_return;
  // Optional so that the flag can drop before the last changed(), which then shows the spinner
  // stopped.
  std::optional<home::Busy> reconnecting(std::in_place, _s.reconnecting);
  _page.changed();
  auto attempted = co_await async::attempt(reconnectSteps(manual));
  reconnecting.reset();
  if (!attempted) appLogger.w("[Home] reconnect failed: " + attempted.describe());
  _page.changed();
}

async::Task<void> HomeRecovery::reconnectSteps(bool manual) {
  auto route = co_await _panel.initApi();
  if (!shown()) co_return;
  if (!route) {
    if (manual) _page.toasts().warning(l10n::tr("offline.reconnect_failed"));
    co_return;
  }
  LoginStatus status = co_await _panel.checkLoginStatus();
  if (!shown()) co_return;
  switch (status) {
    case LoginStatus::loggedIn: {
      appLogger.i("[Home] back online");
      stopReconnectTimer();
      _s.offlineCachedAt.reset();
      _page.changed();
      _page.toasts().success(l10n::tr("offline.reconnected"));
      if (_fetchSubscribe) co_await _fetchSubscribe();
      // Started, not awaited: a slow notices answer must not hold the banner's spinner.
      if (_fetchNotices) _fetchNotices();
      break;
    }
    case LoginStatus::loggedOut:
      co_await onSessionExpired();
      break;
    case LoginStatus::unreachable:
      // initApi left offline mode when the route answered; unless it is entered again,
      // tryReconnect would turn back at its first test on each later tick.
      _panel.enterOfflineMode();
      if (manual) _page.toasts().warning(l10n::tr("offline.reconnect_failed"));
      break;
  }
}

async::Task<void> HomeRecovery::onSessionExpired() {
  appLogger.w("[Home] session expired after reconnect");
  stopReconnectTimer();
  _panel.notifySessionExpired();
  co_return;
}

}  // namespace client
