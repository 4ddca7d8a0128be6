// The core's selector after each start: restoring the saved node and routing mode, the group
// members and the delays, and the user's own node choice.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "client/controllers/home/home_selector.h"
#include "client/controllers/home/home_support.h"
#include "client/services/app_logger.h"
#include "client/services/outside_text.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/utf8.h"
#include "platform/async/attempt.h"
#include "platform/async/for_each_limited.h"
#include "platform/async/time.h"
#include "platform/async/when_all.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"

namespace client {

namespace {

const std::string kSelector(outbound_tag::selector);
const std::string kAutoSelect(outbound_tag::autoSelect);

std::string memberText(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// The log line of each attempt names the first members only: at thousands of nodes the whole
// list made one line of hundreds of kilobytes at every start.
constexpr std::size_t kLoggedMembers = 10;
constexpr std::size_t kLoggedMembersBytes = 1024;

std::string loggedMembers(const nlohmann::json& all) {
  const nlohmann::json* head = &all;
  nlohmann::json first;
  std::size_t left = 0;
  if (all.is_array() && all.size() > kLoggedMembers) {
    first = nlohmann::json(all.begin(), all.begin() + kLoggedMembers);
    head = &first;
    left = all.size() - kLoggedMembers;
  }
  std::string text = head->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A cut inside a character leaves a replacement character, never broken UTF-8.
  if (text.size() > kLoggedMembersBytes) text = toUtf8Lossy(std::string_view(text).substr(0, kLoggedMembersBytes)) + "…";
  if (left) text += " and " + std::to_string(left) + " more";
  return text;
}

}  // namespace

HomeSelector::HomeSelector(home::Page& page, HomeEngine& engine, prefs::Store& prefs)
    : _page(page), _s(page.state()), _engine(engine), _prefs(prefs) {
  _scope.follow(page.scope());
}

void HomeSelector::close() {
  _scope.stop();
  _onExitChanged = nullptr;
}

void HomeSelector::exitChanged() {
  if (_onExitChanged) _onExitChanged();
}

void HomeSelector::poll() {
  if (shown()) _scope.spawn(fetchSelectorInfo(), "home selector");
}

void HomeSelector::selectNode(std::string tag) { _scope.spawn(onNodeSelected(std::move(tag)), "home node"); }

std::optional<std::string> HomeSelector::expectedNode(const std::optional<std::string>& saved,
                                                        const NodeList& nodes) {
  if (!saved || saved->empty() || *saved == kAutoSelect) return kAutoSelect;
  const auto region = std::find_if(regionGroupPatterns.begin(), regionGroupPatterns.end(),
                                   [&](const RegionGroupPattern& group) { return group.tag == *saved; });
  const auto tags = NodeTags::nodeTags(nodes);
  if (region != regionGroupPatterns.end()) {
    // A region group is offered only when a node of the list is in its region.
    const std::size_t index = std::size_t(region - regionGroupPatterns.begin());
    for (const auto& tag : tags) {
      if (NodeTags::matchesRegion(index, tag)) return saved;
    }
    return std::nullopt;
  }
  if (std::find(tags.begin(), tags.end(), *saved) != tags.end()) return saved;
  return std::nullopt;
}

bool HomeSelector::pollAlive(int epoch) const { return shown() && _s.coreRunning && _s.pollEpoch == epoch; }

bool HomeSelector::isGroupTag(const std::string& tag) {
  if (tag == kAutoSelect) return true;
  return std::any_of(regionGroupPatterns.begin(), regionGroupPatterns.end(),
                     [&](const RegionGroupPattern& group) { return group.tag == tag; });
}

async::Task<void> HomeSelector::fetchSelectorInfo() {
  using namespace std::chrono_literals;
  const int epoch = ++_s.pollEpoch;
  appLogger.d("[SelectorInfo] start polling epoch=" + std::to_string(epoch) + ", mobile=false");
  co_await async::sleep(3s);
  if (!pollAlive(epoch)) co_return;
  for (int attempt = 0; attempt < selectorAttempts; ++attempt) {
    if (!pollAlive(epoch)) co_return;
    if (attempt >= 1) {
      co_await async::sleep(2s);
      if (!pollAlive(epoch)) co_return;
    }
    const std::string label = "[SelectorInfo] attempt " + std::to_string(attempt);
    auto read = co_await async::attempt(readSelector(epoch, attempt, label));
    if (read && *read) co_return;
    if (!read) appLogger.d(label + " failed: " + read.describe());
  }
  appLogger.w("[SelectorInfo] max retries reached (15), abort polling");
}

// One read of the selector; true when the poll is over (the members shown, the core gone, or
// the poll's generation ended), false for another attempt.
async::Task<bool> HomeSelector::readSelector(int epoch, int attempt, std::string label) {
  using namespace std::chrono_literals;
  if (attempt >= 3) {
    bool running = true;
    try {
      running = _engine.isRunning();
    } catch (const std::exception&) {
    }
    if (!running) {
      appLogger.d("[SelectorInfo] core stopped, abort polling");
      if (shown()) {
        _s.coreRunning = false;
        _s.statusText = l10n::tr("home.start_failed_retry");
        _page.changed();
      }
      co_return true;
    }
  }
  auto info = co_await _engine.fetchGroupInfo(kSelector);
  if (!pollAlive(epoch)) co_return true;
  if (!info) {
    appLogger.d(label + ": group info is null");
    co_return false;
  }
  std::vector<std::string> members;
  nlohmann::json all = info->is_object() && info->contains("all") ? (*info)["all"] : nlohmann::json();
  if (all.is_array()) {
    for (const auto& item : all) members.push_back(memberText(item));
  }
  std::string current;
  if (info->is_object() && info->contains("now") && !(*info)["now"].is_null()) current = memberText((*info)["now"]);
  appLogger.d(label + ": now=\"" + forLog(current) + "\", members=" + std::to_string(members.size()) +
              ", all=" + forLog(loggedMembers(all)));

  if (!pollAlive(epoch)) co_return true;
  // Neither a failed restore of the saved node nor of the routing mode holds the members back.
  auto restored = co_await async::attempt(restoreSavedNode(epoch, members, &current));
  if (restored && *restored) co_return true;
  auto moded = co_await async::attempt(restoreClashMode(epoch));
  if (moded && *moded) co_return true;

  if (!shown()) co_return true;
  _s.currentNode = current;
  _s.selectorNodes = members;
  _page.changed();
  exitChanged();
  _scope.spawn(fetchCachedLatencies(members, epoch), "home latencies");
  _scope.spawn(fetchGroupNows(epoch), "home group members");
  co_return true;
}

// The saved choice goes back on, unless it is what the core uses already or is no longer
// offered; one that does not answer within 3 s is dropped for the automatic group. True when the
// poll's generation ended meanwhile.
async::Task<bool> HomeSelector::restoreSavedNode(int epoch, std::vector<std::string> members, std::string* current) {
  using namespace std::chrono_literals;
  auto& store = _prefs;
  auto saved = store.find(prefkeys::selectedNode);
  if (!saved || *saved == *current || std::find(members.begin(), members.end(), *saved) == members.end()) co_return false;
  co_await _engine.switchNode(*saved);
  if (!pollAlive(epoch)) co_return true;
  auto delay = co_await _engine.measureNodeLatency(*saved, 3s);
  if (!pollAlive(epoch)) co_return true;
  if (!delay) {
    appLogger.d("[SelectorInfo] saved node \"" + forLog(*saved) + "\" unreachable, fallback to auto");
    co_await _engine.switchNode(kAutoSelect);
    if (!pollAlive(epoch)) co_return true;
    *current = kAutoSelect;
    co_await store.remove(prefkeys::selectedNode);
  } else {
    *current = *saved;
    appLogger.d("[SelectorInfo] restored saved node: " + forLog(*saved) + " (" + std::to_string(*delay) + "ms)");
  }
  co_return false;
}

async::Task<bool> HomeSelector::restoreClashMode(int epoch) {
  if (auto mode = _prefs.find(prefkeys::clashMode)) {
    co_await _engine.setClashMode(*mode);
    if (!pollAlive(epoch)) co_return true;
    appLogger.d("[SelectorInfo] restored saved clash mode: " + forLog(*mode));
  }
  co_return false;
}

async::Task<void> HomeSelector::fetchGroupNows(int epoch) {
  std::vector<std::string> groups;
  for (const auto& tag : _s.selectorNodes) {
    if (isGroupTag(tag)) groups.push_back(tag);
  }
  if (groups.empty()) {
    if (!_s.groupNows.empty() && shown()) {
      _s.groupNows.clear();
      _page.changed();
    }
    co_return;
  }
  std::vector<async::Task<std::optional<std::string>>> reads;
  for (const auto& group : groups) reads.push_back(_engine.fetchGroupNow(group));
  auto all = async::whenAll(std::move(reads));
  auto answers = co_await std::move(all);
  if (!pollAlive(epoch)) co_return;
  std::map<std::string, std::string> nows;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (answers[i] && !answers[i]->empty()) nows[groups[i]] = *answers[i];
  }
  _s.groupNows = std::move(nows);
  _page.changed();
}

async::Task<void> HomeSelector::fetchCachedLatencies(std::vector<std::string> tags, int epoch) {
  using namespace std::chrono_literals;
  if (tags.empty() || !_s.coreRunning) co_return;
  _s.latencyTesting = true;
  _page.changed();
  // The core's own history first: one cheap read per tag, twice, before making it dial them all.
  for (int pass = 0; pass < 2; ++pass) {
    co_await async::sleep(3s);
    if (!pollAlive(epoch)) co_return;
    // The core is asked a few dozen things at a time, not once per node at once.
    std::vector<std::optional<std::int64_t>> answers(tags.size());
    auto reading = async::forEachLimited(tags.size(), _page.limits().latencyConcurrency, [&](std::size_t i) {
      return readCachedLatency(tags[i], epoch, &answers[i]);
    });
    co_await std::move(reading);
    if (!pollAlive(epoch)) co_return;
    if (std::any_of(answers.begin(), answers.end(), [](const auto& a) { return a.has_value(); })) {
      std::map<std::string, std::optional<std::int64_t>> latencies;
      for (std::size_t i = 0; i < tags.size(); ++i) latencies[tags[i]] = answers[i];
      _s.latencies = std::move(latencies);
      _s.latencyTesting = false;
      _page.changed();
      co_return;
    }
  }
  if (!pollAlive(epoch)) co_return;
  auto testing = async::forEachLimited(tags.size(), _page.limits().latencyConcurrency,
                                       [&](std::size_t i) { return measureOne(tags[i], epoch); });
  co_await std::move(testing);
  if (!shown()) co_return;
  _s.latencyTesting = false;
  _page.changed();
}

async::Task<void> HomeSelector::readCachedLatency(std::string tag, int epoch, std::optional<std::int64_t>* answer) {
  if (!pollAlive(epoch)) co_return;
  *answer = co_await _engine.fetchNodeCachedLatency(tag);
}

async::Task<void> HomeSelector::measureOne(std::string tag, int epoch) {
  using namespace std::chrono_literals;
  // A test not started yet when its generation ends is not started at all.
  if (!pollAlive(epoch)) co_return;
  auto delay = co_await _engine.measureNodeLatency(tag, 5s);
  if (!pollAlive(epoch)) co_return;
  // Set in place: a copy of the whole map per answer costs the square of the node count.
  _s.latencies[tag] = delay;
  _page.changed();
}

void HomeSelector::replaceLatencies(std::map<std::string, std::optional<std::int64_t>> latencies) {
  if (!shown()) return;
  _s.latencies = std::move(latencies);
  _page.changed();
}

void HomeSelector::mergeGroupNows(const std::map<std::string, std::string>& members) {
  if (!shown()) return;
  auto nows = _s.groupNows;
  for (const auto& [group, member] : members) nows[group] = member;
  _s.groupNows = std::move(nows);
  _page.changed();
}

async::Task<void> HomeSelector::onNodeSelected(std::string tag) {
  appLogger.d("[NodeSelect] selected=\"" + forLog(tag) + "\", coreRunning=" + home::flag(_s.coreRunning));
  _s.currentNode = tag;
  _page.changed();
  try {
    _scope.spawn(_prefs.set(prefkeys::selectedNode, tag).join(), "home remember node");
  } catch (const std::exception& e) {
    appLogger.w(std::string("[NodeSelect] remember node failed: ") + e.what());
  }
  if (!_s.coreRunning) co_return;
  auto switched = co_await async::attempt(_engine.switchNode(tag));
  if (!switched) {
    appLogger.w("[NodeSelect] switchNode failed: " + switched.describe());
    co_return;
  }
  appLogger.d("[NodeSelect] switchNode succeeded");
  exitChanged();
  if (isGroupTag(tag)) _scope.spawn(fetchGroupNows(_s.pollEpoch), "home group members");
}

}  // namespace client
