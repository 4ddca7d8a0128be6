// The two mode tiles: system proxy and enhanced mode.
#include "client/controllers/home/home_modes.h"

#include <exception>

#include "client/controllers/home/home_support.h"
#include "client/services/app_logger.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/singbox_errors.h"
#include "platform/async/attempt.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"

namespace client {

// The state is a reference into the page, not a copy, so the page must outlive this object.
HomeModes::HomeModes(home::Page& page, HomeEngine& engine, prefs::Store& prefs)
    : _page(page), _s(page.state()), _engine(engine), _prefs(prefs) {
  _scope.follow(page.scope());
}

// Also run by the destructor, so it may run twice and each step must bear repeating.
void HomeModes::close() {
  _scope.stop();
  _onExitChanged = nullptr;
  _onCoreStarted = nullptr;
}

void HomeModes::tapSystemProxy() {
  if (_s.coreRunning) _scope.spawn(toggleHttpProxy(), "home system proxy");
}

void HomeModes::tapEnhancedMode() {
  if (_s.coreRunning && !_s.togglingTun) _scope.spawn(toggleTunMode(), "home enhanced mode");
}

async::Task<void> HomeModes::setSystemProxy(bool on) {
  if (on) {
    co_await _engine.setSystemProxy();
  } else {
    co_await _engine.clearSystemProxy();
  }
}

// Blocks only on a known, unusable plan, and tells the user why. Without subscription data there
// is nothing to judge, and the switch goes ahead.
bool HomeModes::blockedByPlan() {
  if (!_s.subscribeData) return false;
  auto hint = home::unusableHint(*_s.subscribeData);
  if (!hint) return false;
  _page.toasts().warning(*hint);
  return true;
}

// Saves both modes whichever one changed, the enhanced mode as the engine holds it now. The writes
// are spawned, so the caller does not wait for the store; the catch covers only what is thrown
// while they are being started.
void HomeModes::rememberModes() {
  const bool proxy = _s.systemProxyOn;
  const bool tun = _engine.tunEnabled();
  try {
    auto& store = _prefs;
    _scope.spawn(store.set(prefkeys::desktopSystemProxyOn, proxy).join(), "home remember proxy mode");
    _scope.spawn(store.set(prefkeys::desktopTunOn, tun).join(), "home remember enhanced mode");
  } catch (const std::exception& e) {
    appLogger.w(std::string("[Home] remember modes failed: ") + e.what());
  }
}

async::Task<void> HomeModes::toggleHttpProxy() {
  const bool old = _s.systemProxyOn;
  const bool wanted = !old;
  // Turning a mode off is always allowed, even with an unusable plan.
  if (wanted && blockedByPlan()) co_return;
  // The tile flips before the wait so that it answers the tap at once; a failure below flips it
  // back.
  _s.systemProxyOn = wanted;
  _page.changed();
  auto set = co_await async::attempt(setSystemProxy(wanted));
  if (!set) {
    if (shown()) {
      _s.systemProxyOn = old;
      _page.changed();
    }
    co_return;
  }
  rememberModes();
  if (_onExitChanged) _onExitChanged();
}

async::Task<void> HomeModes::toggleTunMode() {
  // Checked here as well as in the tap handler, because this method is public and can be started
  // without a tap.
  if (!_s.coreRunning || _s.togglingTun) co_return;
  const bool previous = _engine.tunEnabled();
  const bool wanted = !previous;
  if (wanted && blockedByPlan()) co_return;
  home::Busy toggling(_s.togglingTun);
  _engine.setTunEnabled(wanted);
  _page.changed();
  // Tells how far the switch got. It is an out-parameter because a switch that throws returns no
  // value, and the rollback needs to know whether the old core is still up.
  bool coreStopped = false;
  // The failure is taken as a value because the rollback has to wait, and C++ does not allow
  // co_await inside a catch handler.
  auto switched = co_await async::attempt(switchTun(wanted, &coreStopped));
  if (!switched) co_await rollbackTun(previous, coreStopped, switched.failure());
  // Cleared by hand before the page is told; the guard lets go only when the function ends, and
  // the view would still see the switch as busy.
  _s.togglingTun = false;
  _page.changed();
}

// The core restarts in the wanted mode on the ports it had, the desktop proxy off around it.
async::Task<void> HomeModes::switchTun(bool wanted, bool* coreStopped) {
  // Asked before anything is touched: a dismissed prompt throws here, with the old core running
  // and coreStopped still false.
  if (wanted) co_await _engine.setTunPermission();
  // Off before the core stops, or desktop programs would be sent to a port where nothing listens.
  // The state flag stays true, as the reminder to set the proxy again below.
  if (_s.systemProxyOn) co_await _engine.clearSystemProxy();
  ++_s.pollEpoch;
  co_await _engine.stop();
  *coreStopped = true;
  co_await _engine.connectWithNodes(_s.nodeList, wanted, true);
  if (!shown()) co_return;
  _s.coreRunning = true;
  _page.changed();
  if (_s.systemProxyOn) co_await _engine.setSystemProxy();
  rememberModes();
  if (_onCoreStarted) _onCoreStarted();
  // Given up only after the core runs without the enhanced mode, and spawned so that the tile does
  // not stay busy over it.
  if (!wanted) _scope.spawn(_engine.clearTunPermission({}), "home clear tun permission");
}

// Puts the previous mode back after a failed switch; the remembered modes stay as they were.
async::Task<void> HomeModes::rollbackTun(bool previous, bool coreStopped, std::exception_ptr failure) {
  // The toast says little (a prompt dismissed, no pkexec, a refused grant, a core that did not
  // start); the log keeps the cause.
  appLogger.w("[Home] enhanced mode switch failed: " + async::describe(failure));
  _engine.setTunEnabled(previous);
  bool running = _s.coreRunning;
  // Two cases. If the core was stopped, say the new start failed, it is started again in the
  // previous mode and its success decides the running flag. If the permission was refused, the old
  // core never stopped and at most the desktop proxy needs setting again.
  if (coreStopped) {
    auto again = co_await async::attempt(_engine.connectWithNodes(_s.nodeList, previous, true));
    running = again.ok();
    if (running) {
      if (_s.systemProxyOn) co_await home::ignoringFailure(_engine.setSystemProxy());
      if (_onCoreStarted) _onCoreStarted();
    } else {
      appLogger.e("[Home] restore previous mode failed: " + again.describe());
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
  _page.changed();
  _page.toasts().error(tunFailureText(failure));
}

// Rethrows to sort the error by type. A null pointer, another key or a foreign exception ends at
// the general text; a failed start shows the engine's own message.
std::string HomeModes::tunFailureText(std::exception_ptr error) {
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
