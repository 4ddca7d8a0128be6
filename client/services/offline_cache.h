#pragma once
// The last subscription and node list fetched from the panel, kept encrypted on disk so that a
// start can begin with them before the panel answers and the client can keep working while the
// panel cannot be reached.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/services/singbox/node_record.h"
#include "platform/async/scope.h"
#include "platform/async/serial_queue.h"
#include "platform/async/shared.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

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

// The cache of one panel client: its sessions are the client's sign-ins, and its saves and
// clears take their turn in its own queue. Two clients alive side by side keep their sessions
// apart.
class OfflineCache {
 public:
  static constexpr const char* kFileName = "offline_cache.json";

  // The file's digest and saved time are kept in `prefs`; `signInToken` is where the client
  // holds its sign-in token. Both outlive the cache. A load takes at most `maxNodes` of the
  // cached nodes.
  OfflineCache(prefs::Store& prefs, const std::optional<std::string>& signInToken, std::size_t maxNodes);
  OfflineCache(const OfflineCache&) = delete;
  OfflineCache& operator=(const OfflineCache&) = delete;

  // Never fails. An empty node list leaves the cache as it is; unchanged content only renews
  // the saved time. A save for a session that a logout has ended since is dropped, decided in
  // the queue that the logout's clear also runs in, so nothing of it lands after the clear.
  // Saves and clears run in the cache's own scope: they end with the cache at the latest, and
  // their callers then see Cancelled.
  async::Task<void> save(NodeList nodes, nlohmann::json subscribe, SnapshotOwner owner);
  // None when there is no usable cache, or when it is not the account's (SnapshotOwner::account);
  // never fails.
  async::Task<std::optional<OfflineSnapshot>> load(std::string account);
  // Starts reading the snapshot of the sign-in now, for the next load of it: a saved session's
  // home page asks while it is being built, when its own read would wait behind that. A save, a
  // clear or the session's end before that load drops the read, and the load reads anew.
  void readAhead();
  // The sign-in now and the session.
  SnapshotOwner currentOwner() const;
  // Ends the session for the saves under way; a logout calls it before it clears.
  void endSession();
  // Never fails.
  async::Task<void> clear();
  // The same, answering whether nothing of the cache (file and its preference keys) is left on
  // disk. Each part is tried whatever became of the others; never fails.
  async::Task<bool> clearCompletely();

  // "YYYY-MM-DD hh:mm" of the local time. Milliseconds, so that any year fits.
  static std::string formatTime(std::chrono::sys_time<std::chrono::milliseconds> time);

 private:
  static async::Task<std::optional<OfflineSnapshot>> loadFrom(prefs::Store* prefs, std::string account,
                                                              std::size_t maxNodes);

  prefs::Store& _prefs;
  const std::optional<std::string>& _signInToken;
  const std::size_t _maxNodes;
  std::uint64_t _session = 0;
  // A read started ahead of its load, and whose sign-in it is for; a save, a clear or the
  // session's end drops it.
  struct Ahead {
    std::string account;
    async::Shared<std::optional<OfflineSnapshot>> read;
  };
  std::optional<Ahead> _ahead;
  // Saves and clears take their turn here: two saves whose encryptions overlap would otherwise
  // let the file of one end up beside the digest of the other, and a clear during a save would
  // be undone by the save's late write.
  async::SerialQueue _changes;
  // Declared last: it stops the saves and clears before the members above go.
  async::Scope _scope;
};

}  // namespace client
