#pragma once
// The node selector sheet's own state, made from fresh copies of the home state when the sheet
// opens and dropped when it closes, and its speed test of every entry at once. Each result goes
// into the sheet's delays and from there, whole, into the home state, so the card follows test
// by test. Its scope follows the sheet's (and so the page's): answers that arrive after the sheet
// or the page has closed change nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/controllers/home/home_selector.h"
#include "client/services/signal.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

struct NodeSelectorState {
  bool testing = false;
  std::vector<std::string> entries;
  std::map<std::string, std::optional<std::int64_t>> latencies;
  std::map<std::string, std::string> groupMembers;
  // Node tag → rate label ("1.5x"); nodes only.
  std::map<std::string, std::string> rateLabels;
};

class NodeSelectorModel {
 public:
  static constexpr std::chrono::seconds testLimit{5};

  explicit NodeSelectorModel(HomeSelector& home);
  NodeSelectorModel(const NodeSelectorModel&) = delete;
  NodeSelectorModel& operator=(const NodeSelectorModel&) = delete;

  const NodeSelectorState& state() const { return _s; }
  // Told after every change of the sheet's state but a delay result (see resultArrived).
  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  // The header button: starts a run unless one is going on.
  void tapSpeedTest();
  // The member shown under a row: the group's current member when it differs from the tag.
  std::optional<std::string> memberLine(const std::string& tag) const;
  std::optional<std::int64_t> latency(const std::string& tag) const;

  // Each delay test's answer as it comes in (none: no delay), after the sheet and the page took
  // it; only that entry's row changes.
  Signal<std::string, std::optional<std::int64_t>> resultArrived;

  // The sheet owns it: the tests stop the moment the sheet closes or the page leaves.
  async::Scope& scope() { return _scope; }

 private:
  void changed();
  async::Task<void> _speedTest();
  async::Task<void> _testOne(std::string tag);

  HomeSelector& _home;
  NodeSelectorState _s;
  std::function<void()> _onChanged;
  // Last: goes first, so that no test outlives the fields it uses.
  async::Scope _scope;
};

}  // namespace client
