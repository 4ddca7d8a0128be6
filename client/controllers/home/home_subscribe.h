#pragma once
// The road to the subscription: the fetch, the offline snapshot preloaded beside it at the first
// start, the offline start from the snapshot, and the exit-IP lookup. Writes the subscription's
// fields of the page's state (the plan, loading and its error, the snapshot times, the exit IP)
// and hands each node list to the node application.
#include <chrono>
#include <optional>
#include <string>

#include "client/controllers/home/home_apply.h"
#include "client/controllers/home/home_engine.h"
#include "client/controllers/home/home_panel.h"
#include "client/controllers/home/home_recovery.h"
#include "client/controllers/home/page.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

class HomeSubscription {
 public:
  // Node lists go to `apply`; offline, `recovery` tries to reconnect.
  HomeSubscription(home::Page& page, HomeEngine& engine, HomePanel& panel, HomeApply& apply, HomeRecovery& recovery,
                   prefs::Store& prefs);
  ~HomeSubscription() { close(); }
  HomeSubscription(const HomeSubscription&) = delete;
  HomeSubscription& operator=(const HomeSubscription&) = delete;

  // The end of the page: a fetch or a snapshot load stops where it waits.
  void close();

  // A fetch without waiting (at open, on a late refresh).
  void fetch(const char* what);
  // The subscription card's retry and refresh icon.
  void tapRetry();
  // "Already purchased": refetches once, busy meanwhile.
  void tapAlreadyPurchased();
  // The exit-IP lookup without waiting, after anything that may change the traffic's way out.
  void lookUpIp();

  // The fetch: offline, the snapshot (or a reconnect when one is shown already); online, the
  // subscription and its nodes, saved as the snapshot and handed to the node application. A
  // failure is shown while no subscription is, and turns to offline mode when the panel cannot
  // be reached and a snapshot was preloaded.
  async::Task<void> fetchSubscribe();
  async::Task<void> checkPurchase();
  async::Task<void> preloadSnapshot();
  async::Task<void> applyOfflineSnapshot();
  async::Task<void> fetchIpLocation();
  // The traffic goes through the core: it runs, and the system proxy or the enhanced mode is on.
  bool routedViaProxy() const;

 private:
  bool shown() const { return _page.shown() && !_scope.stopped(); }
  std::chrono::steady_clock::time_point now() const;
  void stopRefreshSpin();
  async::Task<void> fetchSubscribeOnline();
  async::Task<void> fetchOnline(int seq, SnapshotOwner owner, std::optional<async::Shared<void>>* preload);
  async::Task<void> applySnapshotNodes(NodeList nodes, SubscribeData subscribe, std::string what);

  home::Page& _page;
  HomePageState& _s;
  HomeEngine& _engine;
  HomePanel& _panel;
  prefs::Store& _prefs;
  HomeApply& _apply;
  HomeRecovery& _recovery;
  // Declared last: destroyed first, so that no coroutine outlives the fields it uses.
  async::Scope _scope;
};

}  // namespace client
