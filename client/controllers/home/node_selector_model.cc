#include "client/controllers/home/node_selector_model.h"

#include "client/services/singbox/node_tags.h"
#include "platform/async/for_each_limited.h"
#include "platform/async/when_all.h"

namespace client {

NodeSelectorModel::NodeSelectorModel(HomeSelector& home) : _home(home) {
  const HomePageState& h = home.state();
  _s.entries = h.selectorNodes;
  _s.latencies = h.latencies;
  _s.groupMembers = h.groupNows;
  for (auto& [tag, label] : NodeTags::nodeRateLabels(h.nodeList)) _s.rateLabels.emplace(tag, label);
}

void NodeSelectorModel::changed() {
  if (_onChanged) _onChanged();
}

void NodeSelectorModel::tapSpeedTest() {
  if (_s.testing) return;
  _scope.spawn(_speedTest(), "node selector speed test");
}

std::optional<std::string> NodeSelectorModel::memberLine(const std::string& tag) const {
  auto member = _s.groupMembers.find(tag);
  if (member == _s.groupMembers.end() || member->second == tag) return std::nullopt;
  return member->second;
}

std::optional<std::int64_t> NodeSelectorModel::latency(const std::string& tag) const {
  auto delay = _s.latencies.find(tag);
  return delay == _s.latencies.end() ? std::nullopt : delay->second;
}

async::Task<void> NodeSelectorModel::_speedTest() {
  _s.testing = true;
  changed();
  // A few dozen at a time, however many nodes the list holds; each result is shown as it comes.
  auto allTests = async::forEachLimited(_s.entries.size(), _home.latencyConcurrency(),
                                        [this](std::size_t i) { return _testOne(_s.entries[i]); });
  co_await std::move(allTests);

  // Which member each group settled on is asked only once every delay is in.
  std::vector<std::string> groups;
  for (const auto& tag : _s.entries) {
    if (HomeSelector::isGroupTag(tag)) groups.push_back(tag);
  }
  std::vector<async::Task<std::optional<std::string>>> reads;
  for (const auto& group : groups) reads.push_back(_home.engine().fetchGroupNow(group));
  auto allReads = async::whenAll(std::move(reads));
  auto answers = co_await std::move(allReads);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (answers[i] && !answers[i]->empty()) _s.groupMembers[groups[i]] = *answers[i];
  }
  _home.mergeGroupNows(_s.groupMembers);
  _s.testing = false;
  changed();
}

async::Task<void> NodeSelectorModel::_testOne(std::string tag) {
  auto delay = co_await _home.engine().measureNodeLatency(tag, testLimit);
  // Into the map the sheet shows now, so that a result that came in meanwhile stays.
  _s.latencies[tag] = delay;
  _home.replaceLatencies(_s.latencies);
  // Only that entry's row changes: the sheet redraws it alone.
  resultArrived.emit(tag, delay);
}

}  // namespace client
