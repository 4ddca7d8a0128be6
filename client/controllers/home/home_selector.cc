// The core's selector after each start: restoring the saved node and routing mode, the group
// members and the delays, and the user's own node choice.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "client/controllers/home/home_controller.h"
#include "client/controllers/home/home_support.h"
#include "client/services/app_logger.h"
#include "client/services/input_limits.h"
#include "client/services/outside_text.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/utf8.h"
#include "platform/async/failure.h"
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

std::optional<std::string> HomeController::_expectedNode(const std::optional<std::string>& saved,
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

bool HomeController::_pollAlive(int epoch) const { return shown() && _s.coreRunning && _s.pollEpoch == epoch; }

bool HomeController::_isGroupTag(const std::string& tag) {
  if (tag == kAutoSelect) return true;
  return std::any_of(regionGroupPatterns.begin(), regionGroupPatterns.end(),
                     [&](const RegionGroupPattern& group) { return group.tag == tag; });
}

async::Task<void> HomeController::_fetchSelectorInfo() {
  using namespace std::chrono_literals;
  const int epoch = ++_s.pollEpoch;
  appLogger.d("[SelectorInfo] start polling epoch=" + std::to_string(epoch) + ", mobile=false");
  co_await async::sleep(3s);
  if (!_pollAlive(epoch)) co_return;
  for (int attempt = 0; attempt < selectorAttempts; ++attempt) {
    if (!_pollAlive(epoch)) co_return;
    if (attempt >= 1) {
      co_await async::sleep(2s);
      if (!_pollAlive(epoch)) co_return;
    }
    const std::string label = "[SelectorInfo] attempt " + std::to_string(attempt);
    std::exception_ptr failure;
    try {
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
            _update();
          }
          co_return;
        }
      }
      auto info = co_await _engine.fetchGroupInfo(kSelector);
      if (!_pollAlive(epoch)) co_return;
      if (!info) {
        appLogger.d(label + ": group info is null");
        continue;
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

      auto& store = prefs::Store::instance();
      if (!_pollAlive(epoch)) co_return;

      std::exception_ptr restoreFailure;
      try {
        auto saved = store.find(prefkeys::selectedNode);
        if (saved && *saved != current && std::find(members.begin(), members.end(), *saved) != members.end()) {
          co_await _engine.switchNode(*saved);
          if (!_pollAlive(epoch)) co_return;
          auto delay = co_await _engine.measureNodeLatency(*saved, 3s);
          if (!_pollAlive(epoch)) co_return;
          if (!delay) {
            appLogger.d("[SelectorInfo] saved node \"" + forLog(*saved) + "\" unreachable, fallback to auto");
            co_await _engine.switchNode(kAutoSelect);
            if (!_pollAlive(epoch)) co_return;
            current = kAutoSelect;
            co_await store.remove(prefkeys::selectedNode);
          } else {
            current = *saved;
            appLogger.d("[SelectorInfo] restored saved node: " + forLog(*saved) + " (" + std::to_string(*delay) + "ms)");
          }
        }
      } catch (...) {
        restoreFailure = std::current_exception();
      }
      home::rethrowIfCancelled(restoreFailure);

      std::exception_ptr modeFailure;
      try {
        if (auto mode = store.find(prefkeys::clashMode)) {
          co_await _engine.setClashMode(*mode);
          if (!_pollAlive(epoch)) co_return;
          appLogger.d("[SelectorInfo] restored saved clash mode: " + forLog(*mode));
        }
      } catch (...) {
        modeFailure = std::current_exception();
      }
      home::rethrowIfCancelled(modeFailure);

      if (!shown()) co_return;
      _s.currentNode = current;
      _s.selectorNodes = members;
      _update();
      _spawn(_fetchIpLocation(), "home ip lookup");
      _spawn(_fetchCachedLatencies(members, epoch), "home latencies");
      _spawn(_fetchGroupNows(epoch), "home group members");
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    home::rethrowIfCancelled(failure);
    appLogger.d(label + " failed: " + async::describe(failure));
  }
  appLogger.w("[SelectorInfo] max retries reached (15), abort polling");
}

async::Task<void> HomeController::_fetchGroupNows(int epoch) {
  std::vector<std::string> groups;
  for (const auto& tag : _s.selectorNodes) {
    if (_isGroupTag(tag)) groups.push_back(tag);
  }
  if (groups.empty()) {
    if (!_s.groupNows.empty() && shown()) {
      _s.groupNows.clear();
      _update();
    }
    co_return;
  }
  std::vector<async::Task<std::optional<std::string>>> reads;
  for (const auto& group : groups) reads.push_back(_engine.fetchGroupNow(group));
  auto all = async::whenAll(std::move(reads));
  auto answers = co_await std::move(all);
  if (!_pollAlive(epoch)) co_return;
  std::map<std::string, std::string> nows;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (answers[i] && !answers[i]->empty()) nows[groups[i]] = *answers[i];
  }
  _s.groupNows = std::move(nows);
  _update();
}

async::Task<void> HomeController::_fetchCachedLatencies(std::vector<std::string> tags, int epoch) {
  using namespace std::chrono_literals;
  if (tags.empty() || !_s.coreRunning) co_return;
  _s.latencyTesting = true;
  _update();
  // The core's own history first: one cheap read per tag, twice, before making it dial them all.
  for (int pass = 0; pass < 2; ++pass) {
    co_await async::sleep(3s);
    if (!_pollAlive(epoch)) co_return;
    // The core is asked a few dozen things at a time, not once per node at once.
    std::vector<std::optional<std::int64_t>> answers(tags.size());
    auto reading = async::forEachLimited(tags.size(), inputLimits().latencyConcurrency, [&](std::size_t i) {
      return _readCachedLatency(tags[i], epoch, &answers[i]);
    });
    co_await std::move(reading);
    if (!_pollAlive(epoch)) co_return;
    if (std::any_of(answers.begin(), answers.end(), [](const auto& a) { return a.has_value(); })) {
      std::map<std::string, std::optional<std::int64_t>> latencies;
      for (std::size_t i = 0; i < tags.size(); ++i) latencies[tags[i]] = answers[i];
      _s.latencies = std::move(latencies);
      _s.latencyTesting = false;
      _update();
      co_return;
    }
  }
  if (!_pollAlive(epoch)) co_return;
  auto testing = async::forEachLimited(tags.size(), inputLimits().latencyConcurrency,
                                       [&](std::size_t i) { return _measureOne(tags[i], epoch); });
  co_await std::move(testing);
  if (!shown()) co_return;
  _s.latencyTesting = false;
  _update();
}

async::Task<void> HomeController::_readCachedLatency(std::string tag, int epoch, std::optional<std::int64_t>* answer) {
  if (!_pollAlive(epoch)) co_return;
  *answer = co_await _engine.fetchNodeCachedLatency(tag);
}

async::Task<void> HomeController::_measureOne(std::string tag, int epoch) {
  using namespace std::chrono_literals;
  // A test not started yet when its generation ends is not started at all.
  if (!_pollAlive(epoch)) co_return;
  auto delay = co_await _engine.measureNodeLatency(tag, 5s);
  if (!_pollAlive(epoch)) co_return;
  // Set in place: a copy of the whole map per answer costs the square of the node count.
  _s.latencies[tag] = delay;
  _update();
}

void HomeController::_replaceLatencies(std::map<std::string, std::optional<std::int64_t>> latencies) {
  if (!shown()) return;
  _s.latencies = std::move(latencies);
  _update();
}

void HomeController::_mergeGroupNows(const std::map<std::string, std::string>& members) {
  if (!shown()) return;
  auto nows = _s.groupNows;
  for (const auto& [group, member] : members) nows[group] = member;
  _s.groupNows = std::move(nows);
  _update();
}

async::Task<void> HomeController::_onNodeSelected(std::string tag) {
  appLogger.d("[NodeSelect] selected=\"" + forLog(tag) + "\", coreRunning=" + home::flag(_s.coreRunning));
  _s.currentNode = tag;
  _update();
  try {
    _spawn(prefs::Store::instance().set(prefkeys::selectedNode, tag).join(), "home remember node");
  } catch (const std::exception& e) {
    appLogger.w(std::string("[NodeSelect] remember node failed: ") + e.what());
  }
  if (!_s.coreRunning) co_return;
  std::exception_ptr failure;
  try {
    co_await _engine.switchNode(tag);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    home::rethrowIfCancelled(failure);
    appLogger.w("[NodeSelect] switchNode failed: " + async::describe(failure));
    co_return;
  }
  appLogger.d("[NodeSelect] switchNode succeeded");
  _spawn(_fetchIpLocation(), "home ip lookup");
  if (_isGroupTag(tag)) _spawn(_fetchGroupNows(_s.pollEpoch), "home group members");
}

}  // namespace client
