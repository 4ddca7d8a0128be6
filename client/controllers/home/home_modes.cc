// The two mode tiles: system proxy and enhanced mode.
#include <exception>

#include "client/controllers/home/home_controller.h"
#include "client/controllers/home/home_support.h"
#include "client/services/app_logger.h"
#include "client/services/app_toast.h"
#include "platform/async/failure.h"
#include "platform/l10n/l10n.h"

namespace client {

async::Task<void> HomeController::_toggleHttpProxy() {
  const bool old = _s.systemProxyOn;
  const bool wanted = !old;
  // Turning a mode off is always allowed, even with an unusable plan.
  if (wanted && _blockedByPlan()) co_return;
  _s.systemProxyOn = wanted;
  _update();
  std::exception_ptr failure;
  try {
    if (wanted) {
      co_await _engine.setSystemProxy();
    } else {
      co_await _engine.clearSystemProxy();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    home::rethrowIfCancelled(failure);
    if (shown()) {
      _s.systemProxyOn = old;
      _update();
    }
    co_return;
  }
  _rememberModes();
  _spawn(_fetchIpLocation(), "home ip lookup");
}

async::Task<void> HomeController::_toggleTunMode() {
  if (!_s.coreRunning || _s.togglingTun) co_return;
  const bool previous = _engine.tunEnabled();
  const bool wanted = !previous;
  if (wanted && _blockedByPlan()) co_return;
  _s.togglingTun = true;
  _engine.setTunEnabled(wanted);
  _update();
  bool coreStopped = false;
  std::exception_ptr failure;
  try {
    if (wanted) co_await _engine.setTunPermission();
    if (_s.systemProxyOn) co_await _engine.clearSystemProxy();
    ++_s.pollEpoch;
    co_await _engine.stop();
    coreStopped = true;
    co_await _engine.connectWithNodes(_s.nodeList, wanted, true);
    if (!shown()) {
      _s.togglingTun = false;
      co_return;
    }
    _s.coreRunning = true;
    _update();
    if (_s.systemProxyOn) co_await _engine.setSystemProxy();
    _rememberModes();
    _selector.poll();
    if (!wanted) _spawn(_engine.clearTunPermission({}), "home clear tun permission");
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (async::isCancellation(failure)) {
      _s.togglingTun = false;
      std::rethrow_exception(failure);
    }
    co_await _rollbackTun(previous, coreStopped, failure);
  }
  _s.togglingTun = false;
  _update();
}

// Puts the previous mode back after a failed switch; the remembered modes stay as they were.
async::Task<void> HomeController::_rollbackTun(bool previous, bool coreStopped, std::exception_ptr failure) {
  // The toast says little (a prompt dismissed, no pkexec, a refused grant, a core that did not
  // start); the log keeps the cause.
  appLogger.w("[Home] enhanced mode switch failed: " + async::describe(failure));
  _engine.setTunEnabled(previous);
  bool running = _s.coreRunning;
  if (coreStopped) {
    running = false;
    std::exception_ptr again;
    try {
      co_await _engine.connectWithNodes(_s.nodeList, previous, true);
      running = true;
    } catch (...) {
      again = std::current_exception();
    }
    home::rethrowIfCancelled(again);
    if (running) {
      if (_s.systemProxyOn) {
        co_await home::ignoringFailure(_engine.setSystemProxy());
      }
      _selector.poll();
    } else {
      appLogger.e("[Home] restore previous mode failed: " + async::describe(again));
      co_await home::ignoringFailure(_engine.clearSystemProxy());
    }
  } else if (_s.systemProxyOn && running) {
    // The desktop proxy may have been cleared before the failure.
    co_await home::ignoringFailure(_engine.setSystemProxy());
  }
  if (!shown()) co_return;
  _s.coreRunning = running;
  if (!running) {
    _s.systemProxyOn = false;
    _s.statusText = l10n::tr("home.start_failed_retry");
  }
  _update();
  AppToast::error(tunFailureText(failure));
}

}  // namespace client
