#include "client/controllers/home/home_controller.h"

#include <algorithm>
#include <exception>
#include <string>

#include "client/controllers/home/home_support.h"
#include "client/services/app_logger.h"
#include "client/services/app_toast.h"
#include "client/services/singbox/singbox_errors.h"
#include "platform/async/cancel.h"
#include "platform/async/clock.h"
#include "platform/async/failure.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"

namespace client {

HomeController::HomeController(home::Page& page, HomeEngine& engine, HomePanel& panel)
    : _page(page), _s(page.state()), _engine(engine), _panel(panel), _notices(page, panel), _selector(page, engine), _modes(page, engine), _apply(page, engine), _recovery(page, engine, panel, _apply) {
  _scope.follow(page.scope());
  _selector.setOnExitChanged([this] { _spawn(_fetchIpLocation(), "home ip lookup"); });
  _modes.setOnExitChanged([this] { _spawn(_fetchIpLocation(), "home ip lookup"); });
  _modes.setOnCoreStarted([this] { _selector.poll(); });
  _apply.setOnCoreStarted([this] { _selector.poll(); });
  _recovery.setOnBackOnline([this] { return _fetchSubscribe(); }, [this] { _notices.refresh(); });
}

HomeController::~HomeController() { close(); }

// The page's own stop (the dashboard leaving) reaches the scope first; this also lets go of what
// the engine and the timers hold of the controller.
void HomeController::close() {
  _page.scope().stop();
  if (std::exchange(_started, false)) _engine.setOnCoreRestarted(nullptr);
  _fallbackSub.reset();
  _notices.close();
  _selector.close();
  _modes.close();
  _apply.close();
  _recovery.close();
}

std::chrono::steady_clock::time_point HomeController::_now() const { return async::clock().steady_now(); }

void HomeController::_update() { _page.changed(); }

void HomeController::_spawn(async::Task<void> task, const char* what) {
  _scope.spawn(std::move(task), what);
}

void HomeController::start() {
  if (_started || !shown()) return;
  _started = true;
  try {
    if (auto saved = prefs::Store::instance().getString("selected_node")) {
      _s.currentNode = *saved;
      _update();
    }
  } catch (const std::exception& e) {
    appLogger.w(std::string("[Home] read selected node failed: ") + e.what());
  }
  _spawn(_fetchSubscribe(), "home fetch subscribe");
  _notices.refresh();
  _spawn(_syncConnectionStatus(), "home sync status");
  _recovery.startCoreWatchdog();
  _fallbackSub = _engine.mixedPortFallback().listen([this](const auto&) { _onMixedPortFallback(); });
  _engine.setOnCoreRestarted([this] {
    if (!shown()) return;
    _s.coreRunning = true;
    _update();
    _selector.poll();
  });
}

void HomeController::refresh() {
  if (!shown()) return;
  auto now = _now();
  if (_s.lastFetchAt && now - *_s.lastFetchAt < refreshAfter) return;
  _s.lastFetchAt = now;
  _spawn(_fetchSubscribe(), "home refresh");
  _notices.refresh();
}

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

void HomeController::tapNode(std::string tag) { _selector.selectNode(std::move(tag)); }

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
      _selector.poll();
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

}  // namespace client
