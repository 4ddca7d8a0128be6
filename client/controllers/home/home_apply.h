#pragma once
// Node application: one serial queue that starts, reloads or shuts down the core for each node
// list, the remembered modes restored at the first start, and the shutdown of an unusable plan.
// Writes the core fields of the page's state (the list, its fingerprint, the running flag, the
// status line) and the modes a start restores.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "client/controllers/home/home_engine.h"
#include "client/controllers/home/page.h"
#include "client/models/subscribe_data.h"
#include "platform/async/scope.h"
#include "platform/async/serial_queue.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

struct RememberedModes {
  bool systemProxy = false;
  bool tun = false;
};

class HomeApply {
 public:
  static constexpr std::chrono::seconds ruleSetUpdateDelay{5};

  HomeApply(home::Page& page, HomeEngine& engine, prefs::Store& prefs);
  ~HomeApply() { close(); }
  HomeApply(const HomeApply&) = delete;
  HomeApply& operator=(const HomeApply&) = delete;

  // The end of the page: a start in progress stops where it waits.
  void close();
  // Told when the core runs with a new list or anew: the selector is polled again.
  void setOnCoreStarted(std::function<void()> onCoreStarted) { _onCoreStarted = std::move(onCoreStarted); }

  // Takes the node list's place in the queue now and applies it in its turn.
  async::Task<void> queueApplyNodes(NodeList nodes, SubscribeData subscribe);
  // Runs another step (the watchdog's restart) in the queue's order, between applications.
  async::Task<void> queued(async::Task<void> step);
  // What the core must do with `nodes`: nothing without a plan, a shutdown for an unusable one,
  // else a start, a reload of a changed list, or nothing for the list it runs. Runs inside the
  // queue; a failure is shown and logged, never thrown.
  async::Task<void> applyNodes(NodeList nodes, SubscribeData subscribe);

 private:
  bool shown() const { return _page.shown() && !_scope.stopped(); }
  void coreStarted();
  async::Task<void> startOrReload(bool running, NodeList nodes, std::string fingerprint);
  async::Task<RememberedModes> loadRememberedModes();
  async::Task<void> startCore(NodeList nodes);
  async::Task<void> pointDesktopAtCore();
  async::Task<void> shutDownUnusable(std::string hint);

  home::Page& _page;
  HomePageState& _s;
  HomeEngine& _engine;
  prefs::Store& _prefs;
  std::function<void()> _onCoreStarted;
  async::SerialQueue _applyQueue;
  // Declared last: destroyed first, so that no coroutine outlives the fields it uses.
  async::Scope _scope;
};

}  // namespace client
