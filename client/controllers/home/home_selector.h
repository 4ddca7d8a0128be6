#pragma once
// The core's selector after each start: restoring the saved node and routing mode, the group
// members and the delays, and the user's own node choice. Writes the selector fields of the
// page's state (current node, members, delays, group members) and moves its poll generation on.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/controllers/home/home_engine.h"
#include "client/controllers/home/page.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

class HomeSelector {
 public:
  static constexpr int selectorAttempts = 15;

  HomeSelector(home::Page& page, HomeEngine& engine, prefs::Store& prefs);
  ~HomeSelector() { close(); }
  HomeSelector(const HomeSelector&) = delete;
  HomeSelector& operator=(const HomeSelector&) = delete;

  // The end of the page: the polls and delay reads stop.
  void close();
  // Told when the traffic may leave through another node: the exit-IP lookup follows it.
  void setOnExitChanged(std::function<void()> onExitChanged) { _onExitChanged = std::move(onExitChanged); }

  // A new poll of the selector without waiting (after a start, a restart, a mode switch); the
  // one before it ends.
  void poll();
  // The poll itself: 3 s for the core to settle, then up to 15 reads 2 s apart; the first answer
  // shows the members and starts the group-member and delay reads.
  async::Task<void> fetchSelectorInfo();
  async::Task<void> fetchGroupNows(int epoch);
  async::Task<void> fetchCachedLatencies(std::vector<std::string> tags, int epoch);

  // The user's choice from the node selector, without waiting.
  void selectNode(std::string tag);
  async::Task<void> onNodeSelected(std::string tag);
  // The node selector's speed test hands its results over: the whole delay map at each result,
  // and the group members it read, over the ones known before.
  void replaceLatencies(std::map<std::string, std::optional<std::int64_t>> latencies);
  void mergeGroupNows(const std::map<std::string, std::string>& members);

  // What the node selector opens with: the members, delays and group members as they are now.
  const HomePageState& state() const { return _s; }
  // The engine the node selector's own speed test asks, and how many of its tests run at once.
  HomeEngine& engine() { return _engine; }
  std::size_t latencyConcurrency() const { return _page.limits().latencyConcurrency; }

  static bool isGroupTag(const std::string& tag);
  // What the core will use of `nodes` with `saved` chosen: a saved tag that the list offers, the
  // automatic group when nothing is saved, none when the saved tag is not a node or group of it
  // (a chain proxy, or a node the list no longer has).
  static std::optional<std::string> expectedNode(const std::optional<std::string>& saved, const NodeList& nodes);

 private:
  bool shown() const { return _page.shown() && !_scope.stopped(); }
  bool pollAlive(int epoch) const;
  void exitChanged();
  async::Task<void> measureOne(std::string tag, int epoch);
  async::Task<void> readCachedLatency(std::string tag, int epoch, std::optional<std::int64_t>* answer);
  async::Task<bool> readSelector(int epoch, int attempt, std::string label);
  async::Task<bool> restoreSavedNode(int epoch, std::vector<std::string> members, std::string* current);
  async::Task<bool> restoreClashMode(int epoch);

  home::Page& _page;
  HomePageState& _s;
  HomeEngine& _engine;
  prefs::Store& _prefs;
  std::function<void()> _onExitChanged;
  // Declared last: destroyed first, so that no coroutine outlives the fields it uses.
  async::Scope _scope;
};

}  // namespace client
