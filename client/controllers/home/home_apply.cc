// Node application: what the core must do with a node list, the remembered modes and the plan
// checks.
#include <exception>
#include <string>

#include "client/controllers/home/home_apply.h"
#include "client/controllers/home/home_selector.h"
#include "client/controllers/home/home_support.h"
#include "client/services/app_logger.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/singbox_config_exception.h"
#include "client/services/singbox/singbox_errors.h"
#include "platform/async/attempt.h"
#include "platform/async/time.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"

namespace client {

namespace {

// What the engine says about the core; `otherwise` when it cannot say.
bool engineRunning(HomeEngine& engine, bool otherwise) {
  try {
    return engine.isRunning();
  } catch (const std::exception&) {
    return otherwise;
  }
}

bool isConfigRejection(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SingboxConfigException&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The rule sets are fetched through the core once it has settled, so that their download
// takes the same road as the user's traffic.
async::Task<void> updateRuleSetsLater(HomeEngine* engine, std::chrono::seconds delay) {
  co_await async::sleep(delay);
  co_await home::ignoringFailure(engine->updateRuleSets(engine->mixedPort()));
}

}  // namespace

HomeApply::HomeApply(home::Page& page, HomeEngine& engine, prefs::Store& prefs)
    : _page(page), _s(page.state()), _engine(engine), _prefs(prefs) {
  _scope.follow(page.scope());
}

void HomeApply::close() {
  _scope.stop();
  _onCoreStarted = nullptr;
}

void HomeApply::coreStarted() {
  if (_onCoreStarted) _onCoreStarted();
}

async::Task<void> HomeApply::queueApplyNodes(NodeList nodes, SubscribeData subscribe) {
  // The queue's place is taken now, not when the caller first awaits.
  return _applyQueue.run(applyNodes(std::move(nodes), std::move(subscribe)));
}

async::Task<void> HomeApply::queued(async::Task<void> step) { return _applyQueue.run(std::move(step)); }

namespace home {

std::optional<std::string> unusableHint(const SubscribeData& subscribe) {
  if (subscribe.isExpired()) return l10n::tr("home.expired_renew");
  if (subscribe.isTrafficExhausted()) return l10n::tr("home.traffic_exhausted");
  return std::nullopt;
}

}  // namespace home

async::Task<RememberedModes> HomeApply::loadRememberedModes() {
  RememberedModes modes;
  try {
    auto& store = _prefs;
    modes.systemProxy = store.find(prefkeys::desktopSystemProxyOn).value_or(false);
    modes.tun = store.find(prefkeys::desktopTunOn).value_or(false);
  } catch (const std::exception& e) {
    appLogger.w(std::string("[Home] read remembered modes failed: ") + e.what());
  }
  if (modes.tun) {
    // Turning the enhanced mode on asks for authorisation, which a start must not spring on the
    // user; without a privileged core service it stays off until the tile is used.
    appLogger.i("[Home] enhanced mode was on last time, but no core service to enable it silently; left off");
    modes.tun = false;
  }
  co_return modes;
}

async::Task<void> HomeApply::applyNodes(NodeList nodes, SubscribeData subscribe) {
  if (!subscribe.planId) co_return;
  if (auto hint = home::unusableHint(subscribe)) {
    co_await shutDownUnusable(*hint);
    co_return;
  }
  std::string fingerprint = NodeTags::nodesFingerprint(nodes);
  // Before the first application nothing counts as changed.
  const bool changed = _s.appliedFingerprint && *_s.appliedFingerprint != fingerprint;
  bool running = _s.coreRunning;
  if (!running && !changed && _s.appliedFingerprint) {
    bool answer = running;
    try {
      answer = _engine.isRunning();
    } catch (const std::exception&) {
    }
    if (!shown()) co_return;
    if (answer) {
      _s.coreRunning = true;
      _page.changed();
    }
    running = answer;
  }
  if (!shown()) co_return;

  if (nodes.empty() || (running && !changed)) {
    if (!nodes.empty()) {
      _s.nodeList = std::move(nodes);
      _s.appliedFingerprint = fingerprint;
      _s.statusText = l10n::tr("home.ready");
      _page.changed();
    } else if (!_s.coreRunning) {
      // A running core keeps its nodes.
      _s.statusText = l10n::tr("home.nodes_load_failed_retry");
      _page.changed();
    }
    co_return;
  }

  _s.nodeList = nodes;
  _s.expectedNode = HomeSelector::expectedNode(_s.currentNode, nodes);
  _s.statusText = l10n::tr("home.starting_engine");
  _page.changed();
  auto started = co_await async::attempt(startOrReload(running, nodes, fingerprint));
  if (started) co_return;
  const std::exception_ptr& failure = started.failure();
  appLogger.w("[Home] load core config failed: " + async::describe(failure));
  const bool rejected = isConfigRejection(failure);
  _s.configRejected = rejected;
  if (!shown()) co_return;
  // A reload whose fallback start failed too leaves no core: the page says so now, not when the
  // watchdog next looks.
  _s.coreRunning = engineRunning(_engine, _s.coreRunning);
  if (isDiskFull(failure)) {
    _s.statusText = async::describe(failure);
    _page.toasts().error(_s.statusText);
  } else {
    _s.statusText = l10n::tr(rejected ? "singbox.config_rejected" : "home.start_failed_retry");
  }
  _page.changed();
}

async::Task<void> HomeApply::startOrReload(bool running, NodeList nodes, std::string fingerprint) {
  if (running) {
    co_await _engine.reloadRunningCore(nodes, _engine.tunEnabled());
  } else {
    co_await startCore(nodes);
  }
  _s.configRejected = false;
  if (shown()) {
    _s.coreRunning = true;
    _s.appliedFingerprint = fingerprint;
    _page.changed();
  }
  if (_s.systemProxyOn) co_await pointDesktopAtCore();
  coreStarted();
  _scope.spawn(updateRuleSetsLater(&_engine, ruleSetUpdateDelay), "home rule-set update");
}

// The remembered system proxy after a start; one that cannot be set shows off.
async::Task<void> HomeApply::pointDesktopAtCore() {
  auto set = co_await async::attempt(_engine.setSystemProxy());
  if (set) co_return;
  appLogger.w("[Home] set system proxy failed: " + set.describe());
  if (!shown()) co_return;
  _s.systemProxyOn = false;
  _page.changed();
  _page.toasts().error(l10n::tr("home.toggle_failed"));
}

// A full start: the first of this page (with the remembered modes) or after the core vanished.
async::Task<void> HomeApply::startCore(NodeList nodes) {
  std::optional<RememberedModes> remembered;
  if (!_s.modesRestored) remembered = co_await loadRememberedModes();
  const bool restoringTun = remembered && remembered->tun;
  if (restoringTun) _engine.setTunEnabled(true);
  // An exit or a crash with the enhanced mode on left its grant standing; the mode starts off,
  // so the grant goes now, with the reason shown beside the prompt that asks for it.
  if (remembered && !_engine.tunEnabled() && _engine.tunGrantStanding()) {
    const std::string why = l10n::tr("home.tun_grant_left_over");
    _page.toasts().info(why);
    _scope.spawn(_engine.clearTunPermission(why), "home remove left-over tun grant");
  }
  auto first = co_await async::attempt(_engine.connectWithNodes(nodes, _engine.tunEnabled(), false));
  if (!first) {
    if (!restoringTun) first.rethrow();
    appLogger.w("[Home] restore enhanced mode failed: " + first.describe());
    _engine.setTunEnabled(false);
    co_await _engine.connectWithNodes(nodes, false, false);
  }
  _s.modesRestored = true;
  if (remembered && remembered->systemProxy) _s.systemProxyOn = true;
  if (remembered && (remembered->systemProxy || remembered->tun)) {
    appLogger.i("[Home] restored modes: systemProxy=" + home::flag(_s.systemProxyOn) +
                ", tun=" + home::flag(_engine.tunEnabled()));
  }
}

async::Task<void> HomeApply::shutDownUnusable(std::string hint) {
  const bool modeOn = _s.systemProxyOn || _engine.tunEnabled();
  bool running = _s.coreRunning || engineRunning(_engine, false);
  bool proxyCleared = true;
  if (running || modeOn) {
    appLogger.w("[Home] subscription unusable, stopping core: " + hint);
    ++_s.pollEpoch;
    auto cleared = co_await async::attempt(_engine.clearSystemProxy());
    if (!cleared) {
      appLogger.w("[Home] clear system proxy for unusable subscription failed: " + cleared.describe());
      proxyCleared = false;
    }
    // While the desktop proxy may still point at the core, stopping it would cut the desktop off
    // the network; when this page never pointed it there, the core goes all the same.
    if (proxyCleared || !_s.systemProxyOn) {
      auto stopped = co_await async::attempt(_engine.stop());
      if (!stopped) appLogger.w("[Home] stop core for unusable subscription failed: " + stopped.describe());
    }
    running = engineRunning(_engine, running);
    if (!running && _engine.tunEnabled()) _scope.spawn(_engine.clearTunPermission({}), "home clear tun permission");
  }
  if (!shown()) co_return;
  // Shown on, and told, only while the desktop proxy may still point at the running core.
  const bool proxyLeftOn = !proxyCleared && _s.systemProxyOn;
  _s.coreRunning = running;
  _s.systemProxyOn = proxyLeftOn;
  if (!running) _engine.setTunEnabled(false);
  _s.modesRestored = false;
  _s.ipLocation.reset();
  _s.nodeList.clear();
  _s.appliedFingerprint.reset();
  _s.statusText = hint;
  _page.changed();
  if (modeOn) _page.toasts().warning(hint);
  if (proxyLeftOn) _page.toasts().error(l10n::tr("home.toggle_failed"));
}

}  // namespace client
