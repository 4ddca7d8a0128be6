/*
 * Builds the parts of the home page, connects them through callbacks and runs the page from start
 * to close. A changed exit leads to a new IP lookup, and a started core to a new selector poll.
 * The parts share one page state, and work that finds the page no longer shown leaves it alone.
 */
#include "client/controllers/home/home_controller.h"

#include <algorithm>
#include <exception>
#include <string>

#include "client/controllers/home/home_support.h"
#include "client/services/app_logger.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/singbox_errors.h"
#include "platform/async/attempt.h"
#include "platform/async/cancel.h"
#include "platform/async/clock.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"

namespace client {

// The recovery takes a reference to _apply, and the subscription to both, so the members must stay
// declared in that order.
HomeController::HomeController(home::Page& page, HomeEngine& engine, HomePanel& panel, prefs::Store& prefs)
    : _page(page),
      _s(page.state()),
      _engine(engine),
      _panel(panel),
      _prefs(prefs),
      _notices(page, panel, prefs),
      _selector(page, engine, prefs),
      _modes(page, engine, prefs),
      _apply(page, engine, prefs),
      _recovery(page, engine, panel, _apply),
      _subscription(page, engine, panel, _apply, _recovery, prefs) {
  _scope.follow(page.scope());
  _selector.setOnExitChanged([this] { _subscription.lookUpIp(); });
  _modes.setOnExitChanged([this] { _subscription.lookUpIp(); });
  _modes.setOnCoreStarted([this] { _selector.poll(); });
  _apply.setOnCoreStarted([this] { _selector.poll(); });
  _recovery.setOnBackOnline([this] { return _subscription.fetchSubscribe(); }, [this] { _notices.refresh(); });
}

HomeController::~HomeController() { close(); }

// The page's own stop (the dashboard leaving) reaches every part's scope; this also lets go of
// what the engine and the timers hold of the parts.
void HomeController::close() {
  // Stopped first, so that shown() is already false while the parts are being closed.
  _page.scope().stop();
  // The exchange makes a repeated close harmless: the destructor calls it again, and a controller
  // that never started leaves the engine's callback alone.
  if (std::exchange(_started, false)) _engine.setOnCoreRestarted(nullptr);
  _fallbackSub.reset();
  _notices.close();
  _selector.close();
  _modes.close();
  _apply.close();
  _recovery.close();
  _subscription.close();
}

void HomeController::start() {
  if (_started || !shown()) return;
  _started = true;
  try {
    // Read before the first fetch is launched, so the saved choice is in the state by then; a
    // failed read is only logged.
    if (auto saved = _prefs.find(prefkeys::selectedNode)) {
      _s.currentNode = *saved;
      _page.changed();
    }
  } catch (const std::exception& e) {
    appLogger.w(std::string("[Home] read selected node failed: ") + e.what());
  }
  _subscription.fetch("home fetch subscribe");
  _notices.refresh();
  _scope.spawn(syncConnectionStatus(), "home sync status");
  _recovery.startCoreWatchdog();
  _fallbackSub = _engine.mixedPortFallback().listen([this](const auto&) { onMixedPortFallback(); });
  _engine.setOnCoreRestarted([this] {
    if (!shown()) return;
    _s.coreRunning = true;
    _page.changed();
    _selector.poll();
  });
}

void HomeController::refresh() {
  if (!shown()) return;
  auto now = async::clock().steady_now();
  // With a last fetch at 0 s, a call at 299 s returns here and one at 300 s fetches.
  if (_s.lastFetchAt && now - *_s.lastFetchAt < refreshAfter) return;
  _s.lastFetchAt = now;
  _subscription.fetch("home refresh");
  _notices.refresh();
}

async::Task<void> HomeController::syncConnectionStatus() {
  // Also catches a throw from the engine's isRunning, which adoptOrClear leaves unguarded.
  auto synced = co_await async::attempt(adoptOrClear());
  if (!synced) appLogger.e("[Home] sync sing-box status failed: " + synced.describe());
}

// A core found running is adopted; with none, a desktop proxy left pointing at it goes.
async::Task<void> HomeController::adoptOrClear() {
  bool running = _engine.isRunning();
  if (!shown()) co_return;
  if (!running) {
    co_await home::ignoringFailure(_engine.clearSystemProxy());
  } else {
    _s.coreRunning = true;
    _page.changed();
    _selector.poll();
  }
}

void HomeController::onMixedPortFallback() {
  auto& fallback = _engine.mixedPortFallback();
  if (!fallback.value() || !shown()) return;
  MixedPortFallback ports = *fallback.value();
  // Emptied after the ports are copied, so each fallback is announced once; a notification for the
  // emptied value ends at the check above.
  fallback.set(std::nullopt);
  _page.toasts().warning(
      l10n::tr("home.mixed_port_fallback", {std::to_string(ports.wanted), std::to_string(ports.actual)}));
}

double HomeController::layoutScale(double shortestSide) {
  // Written as a negation so that NaN, like zero and negative sizes, gives 1.0. Otherwise 360
  // gives 0.9, raised to 1.0; 440 gives 1.1; 480 gives 1.2, cut to 1.15.
  if (!(shortestSide > 0)) return 1.0;
  return std::clamp(shortestSide / 400.0, 1.0, 1.15);
}

}  // namespace client
