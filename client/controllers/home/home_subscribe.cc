// The road to the subscription: the fetch, the snapshot preload beside it, the offline start and
// the exit-IP lookup.
#include <exception>
#include <string>

#include "client/config.h"
#include "client/controllers/home/home_controller.h"
#include "client/controllers/home/home_support.h"
#include "client/services/app_logger.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/clock.h"
#include "platform/async/failure.h"
#include "platform/async/time.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"

namespace client {

namespace {

// A failure text with the subscription URL (which carries the user's token) taken out.
std::string withoutUrl(std::string text, const std::string& url) {
  if (url.empty()) return text;
  for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at)) text.replace(at, url.size(), "<url>");
  return text;
}

// The build's suffix joined to the subscription URL as a query: after "&" when the URL has a
// query already, after "?" when it has none (a path-only URL such as ".../s/<token>" would
// otherwise carry the suffix inside its token), and never doubling the suffix's own "&" or "?".
std::string withSubSuffix(const std::string& url, const std::string& suffix) {
  const auto start = suffix.find_first_not_of("&?");
  if (start == std::string::npos) return url;
  const auto hash = url.find('#');
  std::string head = url.substr(0, hash);
  const std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
  if (head.find('?') == std::string::npos) head += '?';
  else if (head.back() != '?' && head.back() != '&') head += '&';
  return head + suffix.substr(start) + fragment;
}

std::optional<SubscribeData> subscriptionOf(const nlohmann::json& json) {
  try {
    return SubscribeData::fromJson(json);
  } catch (const std::exception& e) {
    appLogger.w(std::string("[Home] cached subscription unreadable: ") + e.what());
    return std::nullopt;
  }
}

async::Task<void> checkForUpdateLater(HomePanel* panel, std::string token) {
  using namespace std::chrono_literals;
  co_await async::sleep(2s);
  co_await panel->checkForUpdate(std::move(token));
}

}  // namespace

async::Task<void> HomeController::_fetchSubscribe() {
  // A fetch re-arms the watchdog.
  _s.lastFetchAt = _now();
  _s.coreRestarts = 0;
  _s.configRejected = false;
  if (_panel.offlineMode()) {
    if (!_s.subscribeData) {
      co_await _applyOfflineSnapshot();
    } else {
      co_await _tryReconnect(false);
    }
    co_return;
  }
  if (!_s.subscribeData) {
    _s.loading = true;
    _s.loadError.reset();
    _s.statusText = l10n::tr("home.fetching_subscribe");
  } else {
    _s.refreshSpinning = true;
  }
  _update();
  const int seq = ++_s.fetchSeq;
  co_await _fetchSubscribeOnline();
  // A fetch begun meanwhile turns the icon until its own end.
  if (_s.fetchSeq == seq) _stopRefreshSpin();
}

void HomeController::_stopRefreshSpin() {
  if (!shown() || !_s.refreshSpinning) return;
  _s.refreshSpinning = false;
  _update();
}

async::Task<void> HomeController::_fetchSubscribeOnline() {
  const int seq = _s.fetchSeq;
  std::optional<async::Shared<void>> preload;
  if (!_s.subscribeData && !_s.preloadStarted) {
    _s.preloadStarted = true;
    preload = _scope.start(_preloadSnapshot());
  }

  // What this fetch brings belongs to the sign-in it began in: nothing of it is kept once a
  // logout (or a session expiry) has cleared that sign-in's data.
  const SnapshotOwner owner = _panel.snapshotOwner();
  std::exception_ptr failure;
  try {
    auto payload = co_await _panel.getSubscribe();
    if (!payload || !payload->is_object()) {
      if (preload) {
        auto joining = preload->join();
        co_await std::move(joining);
      }
      if (!shown()) co_return;
      if (!_s.subscribeData) {
        _s.loadError = l10n::tr("singbox.parse_failed");
        _s.loading = false;
        _update();
      }
      co_return;
    }
    SubscribeData subscribe = SubscribeData::fromJson(*payload);
    NodeList nodes;
    const std::string& url = subscribe.subscribeUrl;
    if (!trimText(url).empty()) {
      const std::string full = withSubSuffix(url, config().value("sub_suffix", ""));
      std::exception_ptr nodeFailure;
      try {
        nodes = co_await _panel.fetchNodes(full, subscribe.uuid);
      } catch (...) {
        nodeFailure = std::current_exception();
      }
      if (nodeFailure) {
        home::rethrowIfCancelled(nodeFailure);
        // The session has ended: nothing more is fetched, kept or applied for it.
        if (_panel.isSessionExpiredError(nodeFailure)) std::rethrow_exception(nodeFailure);
        appLogger.w("[Home] parse subscription nodes failed: " +
                    withoutUrl(withoutUrl(async::describe(nodeFailure), full), url));
        // Keep what the core runs with rather than disturb it.
        nodes = _s.nodeList;
      }
    }
    _s.fetchedOnline = true;
    if (preload) {
      auto joining = preload->join();
      co_await std::move(joining);
    }
    if (!shown() || _panel.snapshotOwner().session != owner.session) co_return;
    // A later tap's fetch has begun: its answer is the newer one, whichever arrives first.
    if (_s.fetchSeq != seq) co_return;

    _s.subscribeData = subscribe;
    _s.loading = false;
    _s.loadError.reset();
    if (!subscribe.planId) {
      _s.statusText = l10n::tr("home.no_subscription");
    } else if (!_s.coreRunning) {
      _s.statusText = l10n::tr("home.preparing");
    }
    _update();

    // Reading the list, tagging it, saving it and building the configuration from it each take
    // a while for a long list: each in a turn of its own.
    co_await async::nextTurn();
    if (_panel.snapshotOwner().session != owner.session) co_return;
    if (!nodes.empty()) {
      try {
        auto store = prefs::Store::instance().set(prefkeys::cachedNodeTags, NodeTags::nodeTags(nodes));
        _spawn(home::warningOnFailure(store.join(), "[Home] store node tags failed: "), "home cached node tags");
      } catch (const std::exception& e) {
        appLogger.w(std::string("[Home] store node tags failed: ") + e.what());
      }
    }
    _spawn(checkForUpdateLater(&_panel, subscribe.token), "home update check");
    _spawn(_fetchIpLocation(), "home ip lookup");
    if (!subscribe.planId || subscribe.isExpired() || subscribe.usagePercent() >= 1.0) {
      _spawn(_panel.clearSnapshot(), "home clear offline cache");
    } else {
      _spawn(_panel.saveSnapshot(nodes, *payload, owner), "home save offline cache");
    }
    co_await async::nextTurn();
    co_await _queueApplyNodes(std::move(nodes), std::move(subscribe));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  home::rethrowIfCancelled(failure);
  appLogger.e("[Home] fetch subscribe info failed: " + async::describe(failure));
  if (preload) {
    auto joining = home::ignoringFailure(preload->join());
    co_await std::move(joining);
  }
  if (!shown()) co_return;
  if (_panel.isSessionExpiredError(failure)) co_return;
  if (!_s.fetchedOnline && _s.preloadedAt && _panel.isServerUnreachable(failure)) {
    appLogger.w("[Home] server unreachable, switching to offline mode (cache from " +
                _panel.formatSavedTime(*_s.preloadedAt) + ")");
    _panel.enterOfflineMode();
    _s.offlineCachedAt = _s.preloadedAt;
    _update();
    _startReconnectTimer();
    co_return;
  }
  if (!_s.subscribeData) {
    _s.loadError = _panel.errorMessage(failure, l10n::tr("home.fetch_subscribe_failed"));
    _s.loading = false;
    _update();
  }
}

async::Task<void> HomeController::_preloadSnapshot() {
  const auto began = _now();
  auto snapshot = co_await _panel.loadSnapshot();
  // The online answer may have won the race meanwhile.
  if (!snapshot || !shown() || _s.fetchedOnline) co_return;
  auto subscribe = subscriptionOf(snapshot->subscribe);
  // Traffic use is left to the node application, which shuts the core down for it.
  if (!subscribe || !subscribe->planId || subscribe->isExpired()) co_return;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(_now() - began).count();
  appLogger.i("[Home] preloaded " + std::to_string(snapshot->nodes.size()) + " cached nodes from " +
              _panel.formatSavedTime(snapshot->savedAt) + " (" + std::to_string(took) + " ms)");
  _s.preloadedAt = snapshot->savedAt;
  _s.subscribeData = *subscribe;
  _s.loading = false;
  _s.loadError.reset();
  _s.statusText = l10n::tr(_s.coreRunning ? "home.ready" : "home.preparing");
  _update();
  co_await _applySnapshotNodes(std::move(snapshot->nodes), *subscribe, "preload");
}

async::Task<void> HomeController::_applyOfflineSnapshot() {
  _s.loading = true;
  _s.loadError.reset();
  _s.statusText = l10n::tr("offline.loading_cache");
  _update();
  auto snapshot = co_await _panel.loadSnapshot();
  if (!shown()) co_return;
  auto subscribe = snapshot ? subscriptionOf(snapshot->subscribe) : std::nullopt;
  if (!subscribe) {
    appLogger.w("[Home] offline snapshot unavailable");
    _s.loadError = l10n::tr("offline.cache_unavailable");
    _s.loading = false;
    _update();
    _startReconnectTimer();
    co_return;
  }
  appLogger.i("[Home] offline mode: " + std::to_string(snapshot->nodes.size()) + " cached nodes from " +
              _panel.formatSavedTime(snapshot->savedAt));
  _s.subscribeData = *subscribe;
  _s.offlineCachedAt = snapshot->savedAt;
  _s.loading = false;
  _s.loadError.reset();
  _s.statusText = l10n::tr(_s.coreRunning ? "home.ready" : "home.preparing");
  _update();
  _spawn(_fetchIpLocation(), "home ip lookup");
  co_await _applySnapshotNodes(std::move(snapshot->nodes), *subscribe, "offline");
  _startReconnectTimer();
  _spawn(_tryReconnect(false), "home reconnect");
}

// Cached nodes are applied like fresh ones; their failure is only logged, since the fetch or the
// reconnect that follows decides what the user sees.
async::Task<void> HomeController::_applySnapshotNodes(NodeList nodes, SubscribeData subscribe, std::string what) {
  std::exception_ptr failure;
  try {
    co_await _queueApplyNodes(std::move(nodes), std::move(subscribe));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    home::rethrowIfCancelled(failure);
    appLogger.w("[Home] " + what + " apply nodes failed: " + async::describe(failure));
  }
}

async::Task<void> HomeController::_fetchIpLocation() {
  const int seq = ++_s.ipLookupSeq;
  if (_routedViaProxy()) {
    auto location = co_await _panel.fetchIpLocation(_engine.mixedPort());
    // Only the latest lookup, and only while traffic still goes through the core.
    if (shown() && _s.ipLookupSeq == seq && _routedViaProxy() && location) {
      _s.ipLocation = location;
      _update();
    }
  } else if (shown() && _s.ipLocation) {
    _s.ipLocation.reset();
    _update();
  }
}

}  // namespace client
