#pragma once
// The two mode tiles: the system proxy, and the enhanced mode with its rollback. Writes the
// mode fields of the page's state (the system proxy, the switch in progress) and the core's
// running flag and status line when a switch restarts it.
#include <exception>
#include <functional>
#include <string>

#include "client/controllers/home/home_engine.h"
#include "client/controllers/home/page.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

class HomeModes {
 public:
  HomeModes(home::Page& page, HomeEngine& engine, prefs::Store& prefs);
  ~HomeModes() { close(); }
  HomeModes(const HomeModes&) = delete;
  HomeModes& operator=(const HomeModes&) = delete;

  // The end of the page: a switch in progress stops where it waits.
  void close();
  // Told when the traffic may leave another way (the exit-IP lookup follows), and when a switch
  // has the core running anew (the selector is polled again).
  void setOnExitChanged(std::function<void()> onExitChanged) { _onExitChanged = std::move(onExitChanged); }
  void setOnCoreStarted(std::function<void()> onCoreStarted) { _onCoreStarted = std::move(onCoreStarted); }

  // Tap handlers of the tiles; they return at once and do nothing without a running core.
  void tapSystemProxy();
  void tapEnhancedMode();
  // The switches themselves: turning a mode on is refused while the plan is unusable, turning
  // it off never is; a failure puts the previous mode back.
  async::Task<void> toggleHttpProxy();
  async::Task<void> toggleTunMode();

  // The toast text of a failed enhanced-mode switch, from the engine's kind of failure.
  static std::string tunFailureText(std::exception_ptr error);

 private:
  bool shown() const { return _page.shown() && !_scope.stopped(); }
  bool blockedByPlan();
  async::Task<void> setSystemProxy(bool on);
  void rememberModes();
  async::Task<void> switchTun(bool wanted, bool* coreStopped);
  async::Task<void> rollbackTun(bool previous, bool coreStopped, std::exception_ptr failure);

  home::Page& _page;
  HomePageState& _s;
  HomeEngine& _engine;
  prefs::Store& _prefs;
  std::function<void()> _onExitChanged;
  std::function<void()> _onCoreStarted;
  // Declared last: destroyed first, so that no coroutine outlives the fields it uses.
  async::Scope _scope;
};

}  // namespace client
