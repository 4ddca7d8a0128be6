#include "client/controllers/home/home_controller.h"

#include <algorithm>
#include <exception>
#include <string>

#include "client/controllers/home/home_support.h"
#include "client/services/app_logger.h"
#include "client/services/app_toast.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/singbox_errors.h"
#include "platform/async/cancel.h"
#include "platform/async/clock.h"
#include "platform/async/failure.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"

namespace client {

HomeController::HomeController(HomeEngine& engine, HomePanel& panel) : _engine(engine), _panel(panel) {}

HomeController::~HomeController() { close(); }

// The page's own stop (the dashboard leaving) reaches the scope first; this also lets go of what
// the engine and the timers hold of the controller.
void HomeController::close() {
  _scope.stop();
  if (std::exchange(_started, false)) _engine.setOnCoreRestarted(nullptr);
  _fallbackSub.reset();
  _reconnectTimer.reset();
  _watchdogTimer.reset();
  _noticeTimer.reset();
  _noticeResume.reset();
  _noticeView = nullptr;
}

std::chrono::steady_clock::time_point HomeController::_now() const { return async::clock().steady_now(); }

void HomeController::_update() {
  if (shown() && _onChanged) _onChanged();
}

void HomeController::_spawn(async::Task<void> task, const char* what) {
  _scope.spawn(std::move(task), what);
}

void HomeController::start() {
  if (_started || !shown()) return;
  _started = true;
  try {
    if (auto saved = prefs::Store::instance().find(prefkeys::selectedNode)) {
      _s.currentNode = *saved;
      _update();
    }
  } catch (const std::exception& e) {
    appLogger.w(std::string("[Home] read selected node failed: ") + e.what());
  }
  _spawn(_fetchSubscribe(), "home fetch subscribe");
  _spawn(_fetchNotices(), "home fetch notices");
  _spawn(_syncConnectionStatus(), "home sync status");
  _startCoreWatchdog();
  _fallbackSub = _engine.mixedPortFallback().listen([this](const auto&) { _onMixedPortFallback(); });
  _engine.setOnCoreRestarted([this] {
    if (!shown()) return;
    _s.coreRunning = true;
    _update();
    _spawn(_fetchSelectorInfo(), "home selector after restart");
  });
}

void HomeController::refresh() {
  if (!shown()) return;
  auto now = _now();
  if (_s.lastFetchAt && now - *_s.lastFetchAt < refreshAfter) return;
  _s.lastFetchAt = now;
  _spawn(_fetchSubscribe(), "home refresh");
  _spawn(_fetchNotices(), "home refresh notices");
}

void HomeController::tapSystemProxy() {
  if (_s.coreRunning) _spawn(_toggleHttpProxy(), "home system proxy");
}

void HomeController::tapEnhancedMode() {
  if (_s.coreRunning && !_s.togglingTun) _spawn(_toggleTunMode(), "home enhanced mode");
}

void HomeController::tapReconnect() { _spawn(_tryReconnect(true), "home reconnect"); }

void HomeController::tapRetry() { _spawn(_fetchSubscribe(), "home retry"); }

void HomeController::tapAlreadyPurchased() {
  if (_s.purchaseRefreshing) return;
  _spawn(_checkPurchase(), "home check purchase");
}

async::Task<void> HomeController::_checkPurchase() {
  _s.purchaseRefreshing = true;
  _update();
  co_await _fetchSubscribe();
  if (!shown()) co_return;
  _s.purchaseRefreshing = false;
  _update();
}

void HomeController::tapNode(std::string tag) { _spawn(_onNodeSelected(std::move(tag)), "home node"); }

bool HomeController::_routedViaProxy() const {
  return _s.coreRunning && (_s.systemProxyOn || _engine.tunEnabled());
}

async::Task<void> HomeController::_syncConnectionStatus() {
  std::exception_ptr failure;
  try {
    bool running = _engine.isRunning();
    if (!shown()) co_return;
    if (!running) {
      try {
        co_await _engine.clearSystemProxy();
      } catch (...) {
        home::rethrowIfCancelled(std::current_exception());
      }
    } else {
      _s.coreRunning = true;
      _update();
      _spawn(_fetchSelectorInfo(), "home selector at open");
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    home::rethrowIfCancelled(failure);
    appLogger.e("[Home] sync sing-box status failed: " + async::describe(failure));
  }
}

void HomeController::_onMixedPortFallback() {
  auto& fallback = _engine.mixedPortFallback();
  if (!fallback.value() || !shown()) return;
  MixedPortFallback ports = *fallback.value();
  fallback.set(std::nullopt);
  AppToast::warning(l10n::tr("home.mixed_port_fallback", {std::to_string(ports.wanted), std::to_string(ports.actual)}));
}

double HomeController::layoutScale(double shortestSide) {
  if (!(shortestSide > 0)) return 1.0;
  return std::clamp(shortestSide / 400.0, 1.0, 1.15);
}

int HomeController::restartBackoffSeconds(int restarts) {
  static constexpr int table[] = {0, 15, 60, 300};
  if (restarts < 0) restarts = 0;
  if (restarts > 3) restarts = 3;
  return table[restarts];
}

void HomeController::_startCoreWatchdog() {
  if (_watchdogTimer) return;
  _watchdogTimer.emplace(async::Timer::periodic(watchdogPeriod, [this] { _spawn(_checkCore(), "home watchdog"); }));
}

async::Task<void> HomeController::_checkCore() {
  if (!shown() || _s.watchdogBusy || _s.togglingTun || !_s.subscribeData || _s.nodeList.empty() ||
      _s.configRejected || _unusableHint(*_s.subscribeData)) {
    co_return;
  }
  SubscribeData subscribe = *_s.subscribeData;
  _s.watchdogBusy = true;
  const auto now = _now();
  std::exception_ptr failure;
  try {
    // A core that is there but silent (stopped, hung) serves no traffic: it counts as missing.
    bool missing = _engine.coreMissing();
    if (!missing) missing = co_await _engine.coreUnresponsive();
    if (!missing) {
      _s.coreMisses = 0;
      if (_s.coreRestarts > 0 && _s.lastCoreRestartAt && now - *_s.lastCoreRestartAt > restartCountResetAfter) {
        _s.coreRestarts = 0;
      }
    } else {
      ++_s.coreMisses;
      if (_s.coreMisses >= 2 && shown()) {
        const int backoff = restartBackoffSeconds(_s.coreRestarts);
        const bool waiting =
            _s.lastCoreRestartAt &&
            std::chrono::duration_cast<std::chrono::seconds>(now - *_s.lastCoreRestartAt).count() < backoff;
        if (!waiting) {
          _s.coreMisses = 0;
          auto revive = _applyQueue.run(_reviveCore(std::move(subscribe)));
          co_await std::move(revive);
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (async::isCancellation(failure)) {
      _s.watchdogBusy = false;
      std::rethrow_exception(failure);
    }
    appLogger.w("[Home] core watchdog failed: " + async::describe(failure));
  }
  _s.watchdogBusy = false;
}

async::Task<void> HomeController::_reviveCore(SubscribeData subscribe) {
  if (!shown()) co_return;
  const bool gone = _engine.coreMissing();
  bool silent = false;
  if (!gone) silent = co_await _engine.coreUnresponsive();
  if (!gone && !silent) co_return;
  ++_s.coreRestarts;
  _s.lastCoreRestartAt = _now();
  appLogger.w("[Home] core is not running, restarting (attempt " + std::to_string(_s.coreRestarts) +
              ", tun=" + home::flag(_engine.tunEnabled()) + ", systemProxy=" + home::flag(_s.systemProxyOn) + ")");
  ++_s.pollEpoch;
  _s.coreRunning = false;
  _update();
  if (silent) {
    // Held but deaf: the node application would take it for running. It goes first.
    appLogger.w("[Home] core control API does not answer, stopping it");
    co_await _engine.stop();
  }
  co_await _applyNodes(_s.nodeList, std::move(subscribe));
  if (shown() && _s.coreRunning) appLogger.i("[Home] core restarted");
}

void HomeController::_startReconnectTimer() {
  if (reconnectTimerActive() || !shown()) return;
  _reconnectTimer.emplace(async::Timer::periodic(reconnectPeriod, [this] { _spawn(_tryReconnect(false), "home reconnect timer"); }));
}

void HomeController::_stopReconnectTimer() { _reconnectTimer.reset(); }

async::Task<void> HomeController::_tryReconnect(bool manual) {
  if (!_panel.offlineMode() || _s.reconnecting) co_return;
  _s.reconnecting = true;
  _update();
  std::exception_ptr failure;
  try {
    co_await _reconnectSteps(manual);
  } catch (...) {
    failure = std::current_exception();
  }
  _s.reconnecting = false;
  if (failure) {
    home::rethrowIfCancelled(failure);
    appLogger.w("[Home] reconnect failed: " + async::describe(failure));
  }
  _update();
}

async::Task<void> HomeController::_reconnectSteps(bool manual) {
  auto route = co_await _panel.initApi();
  if (!shown()) co_return;
  if (!route) {
    if (manual) AppToast::warning(l10n::tr("offline.reconnect_failed"));
    co_return;
  }
  LoginStatus status = co_await _panel.checkLoginStatus();
  if (!shown()) co_return;
  switch (status) {
    case LoginStatus::loggedIn: {
      appLogger.i("[Home] back online");
      _stopReconnectTimer();
      _s.offlineCachedAt.reset();
      _update();
      AppToast::success(l10n::tr("offline.reconnected"));
      co_await _fetchSubscribe();
      // Started, not awaited: a slow notices answer must not hold the banner's spinner.
      _spawn(_fetchNotices(), "home notices after reconnect");
      break;
    }
    case LoginStatus::loggedOut:
      co_await _onSessionExpired();
      break;
    case LoginStatus::unreachable:
      _panel.enterOfflineMode();
      if (manual) AppToast::warning(l10n::tr("offline.reconnect_failed"));
      break;
  }
}

async::Task<void> HomeController::_onSessionExpired() {
  appLogger.w("[Home] session expired after reconnect");
  _stopReconnectTimer();
  _panel.notifySessionExpired();
  co_return;
}

std::string HomeController::tunFailureText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const SingboxError& e) {
    if (e.key() == "singbox.auth_cancelled") return l10n::tr("home.admin_required");
    if (e.key() == "singbox.start_failed" || e.key() == "singbox.start_failed_detail") return e.what();
  } catch (...) {
  }
  return l10n::tr("home.toggle_failed");
}

}  // namespace client
