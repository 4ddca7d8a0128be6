#pragma once
// The last subscription and node list fetched from the panel, kept encrypted on disk so that a
// start can begin with them before the panel answers and the client can keep working while the
// panel cannot be reached.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/services/singbox/node_record.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

class PanelClient;

// What a load gives back: a value that only OfflineCache::load builds.
class OfflineSnapshot {
 public:
  // The cached "subscribe" object, for SubscribeData::fromJson.
  nlohmann::json subscribe;
  NodeList nodes;
  std::chrono::sys_time<std::chrono::milliseconds> savedAt;

 private:
  friend class OfflineCache;
  OfflineSnapshot(nlohmann::json subscribe, NodeList nodes, std::chrono::sys_time<std::chrono::milliseconds> savedAt)
      : subscribe(std::move(subscribe)), nodes(std::move(nodes)), savedAt(savedAt) {}
};

// Whose a snapshot is: the session (counted by logouts) its data was fetched in, and a digest
// of that sign-in's token, never the token or the account's e-mail itself.
struct SnapshotOwner {
  std::uint64_t session = 0;
  std::string account;  // empty: nobody signed in
};

class OfflineCache {
 public:
  static constexpr const char* kFileName = "offline_cache.json";

  // Never fails. An empty node list leaves the cache as it is; unchanged content only renews
  // the saved time. A save for a session that a logout has ended since is dropped, decided in
  // the queue that the logout's clear also runs in, so nothing of it lands after the clear.
  // The file's digest and saved time are kept in `prefs`, as for every call below.
  static async::Task<void> save(prefs::Store& prefs, NodeList nodes, nlohmann::json subscribe, SnapshotOwner owner);
  // None when there is no usable cache, or when it is not the account's (SnapshotOwner::account);
  // never fails.
  static async::Task<std::optional<OfflineSnapshot>> load(prefs::Store& prefs, std::string account);
  // The sign-in of `panel` now and the session.
  static SnapshotOwner currentOwner(PanelClient& panel);
  // Ends the session for the saves under way; a logout calls it before it clears.
  static void endSession();
  // Never fails.
  static async::Task<void> clear(prefs::Store& prefs);
  // The same, answering whether nothing of the cache (file and its preference keys) is left on
  // disk. Each part is tried whatever became of the others; never fails.
  static async::Task<bool> clearCompletely(prefs::Store& prefs);

  // "YYYY-MM-DD hh:mm" of the local time. Milliseconds, so that any year fits.
  static std::string formatTime(std::chrono::sys_time<std::chrono::milliseconds> time);

  static std::string _file();
  static async::Task<std::string> _key();
};

}  // namespace client
