#pragma once
// The home page's controller: the thin owner of the page's parts, each with its own state and
// scope under the page's: the subscription and its offline snapshot, the node application that
// starts the core, the two modes, the selector with the delays, the notices, and the watchdog
// with the reconnect from offline mode. It wires them to one another, sets the page up and ends
// it. No GTK: the view reads `state()` and is told of changes.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "client/controllers/home/home_apply.h"
#include "client/controllers/home/home_engine.h"
#include "client/controllers/home/home_modes.h"
#include "client/controllers/home/home_notices.h"
#include "client/controllers/home/home_page_state.h"
#include "client/controllers/home/home_panel.h"
#include "client/controllers/home/home_recovery.h"
#include "client/controllers/home/home_selector.h"
#include "client/controllers/home/home_subscribe.h"
#include "client/controllers/home/page.h"
#include "client/services/observable.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

class HomeController {
 public:
  static constexpr std::chrono::seconds refreshAfter{300};

  // `page` is the page's shared state and scope; it outlives the controller. `prefs` keeps what
  // the parts remember between starts.
  HomeController(home::Page& page, HomeEngine& engine, HomePanel& panel, prefs::Store& prefs);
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
  // The dashboard's call when the home tab shows again: a fetch when the last is 300 s old.
  void refresh();

  // The parts, for the view's taps and for what it shows.
  HomeSubscription& subscription() { return _subscription; }
  HomeApply& apply() { return _apply; }
  HomeModes& modes() { return _modes; }
  HomeSelector& selector() { return _selector; }
  HomeNotices& notices() { return _notices; }
  HomeRecovery& recovery() { return _recovery; }

  // Work the view starts without waiting (its sheets) lives here, and the page's set-up. It
  // follows the page's scope, which the home tab has follow the dashboard's.
  async::Scope& scope() { return _scope; }

 private:
  async::Task<void> syncConnectionStatus();
  async::Task<void> adoptOrClear();
  void onMixedPortFallback();

  home::Page& _page;
  HomePageState& _s;
  HomeEngine& _engine;
  HomePanel& _panel;
  prefs::Store& _prefs;
  bool _started = false;

  Observable<std::optional<MixedPortFallback>>::Subscription _fallbackSub;
  HomeNotices _notices;
  HomeSelector _selector;
  HomeModes _modes;
  HomeApply _apply;
  HomeRecovery _recovery;
  HomeSubscription _subscription;
  // Declared last: destroyed first, so that no coroutine outlives the fields it uses.
  async::Scope _scope;
};

}  // namespace client
