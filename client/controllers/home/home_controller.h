#pragma once
// The home page's controller: gets the subscription (fresh, or from the offline snapshot while
// the panel is slow or unreachable), hands every node list to one serial queue that starts,
// reloads or shuts down the core, restores the remembered modes, polls the core's selector for
// the node choice and delays, switches the two modes, keeps the core alive (watchdog) and brings
// the client back from offline mode. No GTK: the view reads `state()` and is told of changes.
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "client/controllers/home/home_apply.h"
#include "client/controllers/home/home_engine.h"
#include "client/controllers/home/home_modes.h"
#include "client/controllers/home/home_page_state.h"
#include "client/controllers/home/home_panel.h"
#include "client/controllers/home/home_recovery.h"
#include "client/controllers/home/home_selector.h"
#include "client/controllers/home/home_notices.h"
#include "client/controllers/home/page.h"
#include "client/services/observable.h"
#include "platform/async/scope.h"
#include "platform/async/serial_queue.h"
#include "platform/async/shared.h"
#include "platform/async/task.h"
#include "platform/async/timer.h"

namespace client {

class HomeController {
 public:
  static constexpr std::chrono::seconds refreshAfter{300};

  // `page` is the page's shared state and scope; it outlives the controller.
  HomeController(home::Page& page, HomeEngine& engine, HomePanel& panel);
  // Closes the page: listeners, callbacks and timers go, running work stops where it waits.
  ~HomeController();
  HomeController(const HomeController&) = delete;
  HomeController& operator=(const HomeController&) = delete;

  const HomePageState& state() const { return _s; }
  // Told after every view update.
  void setOnChanged(std::function<void()> onChanged) { _page.setOnChanged(std::move(onChanged)); }
  // The page is shown until its scope stops: the dashboard leaving, or close().
  bool shown() const { return _page.shown(); }
  // What the view shows beside the state: the process-wide offline flag, the enhanced mode,
  // and a snapshot's saved time as text.
  bool offlineMode() const { return _panel.offlineMode(); }
  bool tunEnabled() const { return _engine.tunEnabled(); }
  std::string formatSavedTime(HomePageState::SavedTime time) const { return _panel.formatSavedTime(time); }

  // The layout factor of the home cards: the window's shortest side over 400, within 1.0..1.15.
  static double layoutScale(double shortestSide);
  // The end of the page: its work stops as it does when the dashboard leaves, and the engine's
  // restart callback, the port listener and the timers go.
  void close();

  // The page's set-up: the saved node, the fetch, the check for a running core, the watchdog,
  // the engine's two notifications.
  void start();

  // Calls of the dashboard.
  void refresh();
  // The notice carousel, its timer and its popups.
  HomeNotices& notices() { return _notices; }
  // The selector's polls, the delays and the node choice.
  HomeSelector& selector() { return _selector; }
  // The two mode tiles.
  HomeModes& modes() { return _modes; }
  // The node application and the core's start.
  HomeApply& apply() { return _apply; }
  // The core watchdog and the reconnect from offline mode.
  HomeRecovery& recovery() { return _recovery; }

  // Tap handlers of the view; they return at once.
  // The subscription card's retry and refresh icon.
  void tapRetry();
  // "Already purchased": refetches once, busy meanwhile.
  void tapAlreadyPurchased();
  void tapNode(std::string tag);

  // The operations, for the handlers above and for tests.
  async::Task<void> _fetchSubscribe();
  async::Task<void> _checkPurchase();
  async::Task<void> _preloadSnapshot();
  async::Task<void> _applyOfflineSnapshot();
  async::Task<void> _fetchIpLocation();
  bool _routedViaProxy() const;



  async::Task<void> _syncConnectionStatus();
  void _onMixedPortFallback();

  // Work started without waiting lives here (tests join it through the clock). The home tab has
  // it follow the dashboard page's scope, so that it stops the moment the dashboard leaves.
  async::Scope& scope() { return _scope; }

 private:
  void _update();
  void _stopRefreshSpin();
  async::Task<void> _fetchSubscribeOnline();
  void _spawn(async::Task<void> task, const char* what);
  async::Task<void> _applySnapshotNodes(NodeList nodes, SubscribeData subscribe, std::string what);
  std::chrono::steady_clock::time_point _now() const;

  home::Page& _page;
  HomePageState& _s;
  HomeEngine& _engine;
  HomePanel& _panel;
  bool _started = false;

  Observable<std::optional<MixedPortFallback>>::Subscription _fallbackSub;
  HomeNotices _notices;
  HomeSelector _selector;
  HomeModes _modes;
  HomeApply _apply;
  HomeRecovery _recovery;
  // Declared last: destroyed first, so that no coroutine outlives the fields it uses.
  async::Scope _scope;
};

}  // namespace client
