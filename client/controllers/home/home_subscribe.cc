// The road to the subscription: the fetch, the snapshot preload beside it, the offline start and
// the exit-IP lookup.
#include <exception>
#include <string>

#include "client/config.h"
#include "client/controllers/home/home_subscribe.h"
#include "client/controllers/home/home_support.h"
#include "client/services/app_logger.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/clock.h"
#include "platform/async/attempt.h"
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

HomeSubscription::HomeSubscription(home::Page& page, HomeEngine& engine, HomePanel& panel, HomeApply& apply,
                                   HomeRecovery& recovery, prefs::Store& prefs)
    : _page(page), _s(page.state()), _engine(engine), _panel(panel), _prefs(prefs), _apply(apply), _recovery(recovery) {
  _scope.follow(page.scope());
}

void HomeSubscription::close() { _scope.stop(); }

std::chrono::steady_clock::time_point HomeSubscription::now() const { return async::clock().steady_now(); }

void HomeSubscription::fetch(const char* what) { _scope.spawn(fetchSubscribe(), what); }

void HomeSubscription::tapRetry() { fetch("home retry"); }

void HomeSubscription::tapAlreadyPurchased() {
  if (_s.purchaseRefreshing) return;
  _scope.spawn(checkPurchase(), "home check purchase");
}

async::Task<void> HomeSubscription::checkPurchase() {
  _s.purchaseRefreshing = true;
  _page.changed();
  co_await fetchSubscribe();
  if (!shown()) co_return;
  _s.purchaseRefreshing = false;
  _page.changed();
}

void HomeSubscription::lookUpIp() { _scope.spawn(fetchIpLocation(), "home ip lookup"); }

bool HomeSubscription::routedViaProxy() const {
  return _s.coreRunning && (_s.systemProxyOn || _engine.tunEnabled());
}

async::Task<void> HomeSubscription::fetchSubscribe() {
  // A fetch re-arms the watchdog.
  _s.lastFetchAt = now();
  _s.coreRestarts = 0;
  _s.configRejected = false;
  if (_panel.offlineMode()) {
    if (!_s.subscribeData) {
      co_await applyOfflineSnapshot();
    } else {
      co_await _recovery.tryReconnect(false);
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
  _page.changed();
  const int seq = ++_s.fetchSeq;
  co_await fetchSubscribeOnline();
  // A fetch begun meanwhile turns the icon until its own end.
  if (_s.fetchSeq == seq) stopRefreshSpin();
}

void HomeSubscription::stopRefreshSpin() {
  if (!shown() || !_s.refreshSpinning) return;
  _s.refreshSpinning = false;
  _page.changed();
}

async::Task<void> HomeSubscription::fetchSubscribeOnline() {
  const int seq = _s.fetchSeq;
  std::optional<async::Shared<void>> preload;
  if (!_s.subscribeData && !_s.preloadStarted) {
    _s.preloadStarted = true;
    preload = _scope.start(preloadSnapshot());
  }

  // What this fetch brings belongs to the sign-in it began in: nothing of it is kept once a
  // logout (or a session expiry) has cleared that sign-in's data.
  const SnapshotOwner owner = _panel.snapshotOwner();
  auto fetched = co_await async::attempt(fetchOnline(seq, owner, &preload));
  if (fetched) co_return;
  const std::exception_ptr& failure = fetched.failure();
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
    _page.changed();
    _recovery.startReconnectTimer();
    co_return;
  }
  if (!_s.subscribeData) {
    _s.loadError = _panel.errorMessage(failure, l10n::tr("home.fetch_subscribe_failed"));
    _s.loading = false;
    _page.changed();
  }
}

// The online part of a fetch; its failure is the caller's to show.
async::Task<void> HomeSubscription::fetchOnline(int seq, SnapshotOwner owner,
                                                std::optional<async::Shared<void>>* preloaded) {
  std::optional<async::Shared<void>>& preload = *preloaded;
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
      _page.changed();
    }
    co_return;
  }
  SubscribeData subscribe = SubscribeData::fromJson(*payload);
  NodeList nodes;
  const std::string& url = subscribe.subscribeUrl;
  if (!trimText(url).empty()) {
    const std::string full = withSubSuffix(url, config().value("sub_suffix", ""));
    auto fetchedNodes = co_await async::attempt(_panel.fetchNodes(full, subscribe.uuid));
    if (fetchedNodes) {
      nodes = std::move(*fetchedNodes);
    } else {
      // The session has ended: nothing more is fetched, kept or applied for it.
      if (_panel.isSessionExpiredError(fetchedNodes.failure())) fetchedNodes.rethrow();
      appLogger.w("[Home] parse subscription nodes failed: " +
                  withoutUrl(withoutUrl(fetchedNodes.describe(), full), url));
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
  _page.changed();

  // Reading the list, tagging it, saving it and building the configuration from it each take
  // a while for a long list: each in a turn of its own.
  co_await async::nextTurn();
  if (_panel.snapshotOwner().session != owner.session) co_return;
  if (!nodes.empty()) {
    try {
      auto store = _prefs.set(prefkeys::cachedNodeTags, NodeTags::nodeTags(nodes));
      _scope.spawn(home::warningOnFailure(store.join(), "[Home] store node tags failed: "), "home cached node tags");
    } catch (const std::exception& e) {
      appLogger.w(std::string("[Home] store node tags failed: ") + e.what());
    }
  }
  _scope.spawn(checkForUpdateLater(&_panel, subscribe.token), "home update check");
  lookUpIp();
  if (!subscribe.planId || subscribe.isExpired() || subscribe.usagePercent() >= 1.0) {
    _scope.spawn(_panel.clearSnapshot(), "home clear offline cache");
  } else {
    _scope.spawn(_panel.saveSnapshot(nodes, *payload, owner), "home save offline cache");
  }
  co_await async::nextTurn();
  co_await _apply.queueApplyNodes(std::move(nodes), std::move(subscribe));
}

async::Task<void> HomeSubscription::preloadSnapshot() {
  const auto began = now();
  auto snapshot = co_await _panel.loadSnapshot();
  // The online answer may have won the race meanwhile.
  if (!snapshot || !shown() || _s.fetchedOnline) co_return;
  auto subscribe = subscriptionOf(snapshot->subscribe);
  // Traffic use is left to the node application, which shuts the core down for it.
  if (!subscribe || !subscribe->planId || subscribe->isExpired()) co_return;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(now() - began).count();
  appLogger.i("[Home] preloaded " + std::to_string(snapshot->nodes.size()) + " cached nodes from " +
              _panel.formatSavedTime(snapshot->savedAt) + " (" + std::to_string(took) + " ms)");
  _s.preloadedAt = snapshot->savedAt;
  _s.subscribeData = *subscribe;
  _s.loading = false;
  _s.loadError.reset();
  _s.statusText = l10n::tr(_s.coreRunning ? "home.ready" : "home.preparing");
  _page.changed();
  co_await applySnapshotNodes(std::move(snapshot->nodes), *subscribe, "preload");
}

async::Task<void> HomeSubscription::applyOfflineSnapshot() {
  _s.loading = true;
  _s.loadError.reset();
  _s.statusText = l10n::tr("offline.loading_cache");
  _page.changed();
  auto snapshot = co_await _panel.loadSnapshot();
  if (!shown()) co_return;
  auto subscribe = snapshot ? subscriptionOf(snapshot->subscribe) : std::nullopt;
  if (!subscribe) {
    appLogger.w("[Home] offline snapshot unavailable");
    _s.loadError = l10n::tr("offline.cache_unavailable");
    _s.loading = false;
    _page.changed();
    _recovery.startReconnectTimer();
    co_return;
  }
  appLogger.i("[Home] offline mode: " + std::to_string(snapshot->nodes.size()) + " cached nodes from " +
              _panel.formatSavedTime(snapshot->savedAt));
  _s.subscribeData = *subscribe;
  _s.offlineCachedAt = snapshot->savedAt;
  _s.loading = false;
  _s.loadError.reset();
  _s.statusText = l10n::tr(_s.coreRunning ? "home.ready" : "home.preparing");
  _page.changed();
  lookUpIp();
  co_await applySnapshotNodes(std::move(snapshot->nodes), *subscribe, "offline");
  _recovery.startReconnectTimer();
  _recovery.reconnect();
}

// Cached nodes are applied like fresh ones; their failure is only logged, since the fetch or the
// reconnect that follows decides what the user sees.
async::Task<void> HomeSubscription::applySnapshotNodes(NodeList nodes, SubscribeData subscribe, std::string what) {
  auto applied = co_await async::attempt(_apply.queueApplyNodes(std::move(nodes), std::move(subscribe)));
  if (!applied) appLogger.w("[Home] " + what + " apply nodes failed: " + applied.describe());
}

async::Task<void> HomeSubscription::fetchIpLocation() {
  const int seq = ++_s.ipLookupSeq;
  if (routedViaProxy()) {
    auto location = co_await _panel.fetchIpLocation(_engine.mixedPort());
    // Only the latest lookup, and only while traffic still goes through the core.
    if (shown() && _s.ipLookupSeq == seq && routedViaProxy() && location) {
      _s.ipLocation = location;
      _page.changed();
    }
  } else if (shown() && _s.ipLocation) {
    _s.ipLocation.reset();
    _page.changed();
  }
}

}  // namespace client
