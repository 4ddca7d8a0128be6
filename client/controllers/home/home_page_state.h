#pragma once
// Everything the home page knows, in one value that the home controller owns and the home view
// reads. The controller's timers, its queue and its scope are not part of it: they live in the
// controller, so that a view may copy the state freely.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/models/subscribe_data.h"
#include "client/services/ip_location.h"
#include "client/services/singbox/node_record.h"

namespace client {

struct HomePageState {
  using SteadyTime = std::chrono::steady_clock::time_point;
  using SavedTime = std::chrono::sys_time<std::chrono::milliseconds>;

  // No subscription has been obtained yet and a fetch or snapshot load runs.
  bool loading = true;
  // Why the subscription could not be loaded (translated); shown while there is none.
  std::optional<std::string> loadError;
  std::optional<SubscribeData> subscribeData;
  // Fingerprint of the node list the core was last started or reloaded with, or found running.
  std::optional<std::string> appliedFingerprint;

  std::vector<nlohmann::json> notices;
  int noticeIndex = 0;
  bool noticePaused = false;
  bool popupShowing = false;

  // The tag shown as chosen in the selector group.
  std::optional<std::string> currentNode;
  std::vector<std::string> selectorNodes;
  // The entry the core will use, known from the node list before the core answers (the saved
  // choice, or the automatic group); none when the list cannot tell. Shown while the core starts.
  std::optional<std::string> expectedNode;
  // Delay in ms by tag; none: the test failed.
  std::map<std::string, std::optional<std::int64_t>> latencies;
  // The member each group uses now.
  std::map<std::string, std::string> groupNows;
  bool latencyTesting = false;

  // The node list last handed to the core, or adopted from it.
  NodeList nodeList;
  bool coreRunning = false;
  bool systemProxyOn = false;
  // Translated status line of the node card.
  std::string statusText;
  // The "already purchased" refetch of the no-plan card runs.
  bool purchaseRefreshing = false;
  // A refetch runs while a subscription is shown: its refresh icon turns.
  bool refreshSpinning = false;

  // Generation of the selector and latency polls; they stop when it moves on.
  int pollEpoch = 0;
  std::optional<SteadyTime> lastFetchAt;
  bool preloadStarted = false;
  // Saved time of the snapshot the preload applied.
  std::optional<SavedTime> preloadedAt;
  // A subscription fetch has succeeded during this page's life (never cleared).
  bool fetchedOnline = false;

  bool reconnecting = false;
  // Saved time of the snapshot in use while offline.
  std::optional<SavedTime> offlineCachedAt;

  bool togglingTun = false;
  bool modesRestored = false;

  // Core watchdog.
  bool watchdogBusy = false;
  int coreMisses = 0;
  int coreRestarts = 0;
  std::optional<SteadyTime> lastCoreRestartAt;
  // The last start failed because the core rejected the configuration; the watchdog rests.
  bool configRejected = false;

  std::optional<IpLocation> ipLocation;
  int ipLookupSeq = 0;
  // Counts the subscription fetches begun: only the latest one's answer is applied.
  int fetchSeq = 0;
};

}  // namespace client
