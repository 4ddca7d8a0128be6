#pragma once
// The last subscription and node list fetched from the panel, kept encrypted on disk so that a
// start can begin with them before the panel answers and the client can keep working while the
// panel cannot be reached.
#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/services/singbox/node_record.h"
#include "platform/async/task.h"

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

class OfflineCache {
 public:
  static constexpr const char* kFileName = "offline_cache.json";
  static constexpr const char* kHashKey = "offline_cache_hash";
  static constexpr const char* kSavedAtKey = "offline_cache_saved_at";

  // Never fails. An empty node list leaves the cache as it is; unchanged content only renews
  // the saved time.
  static async::Task<void> save(NodeList nodes, nlohmann::json subscribe);
  // None when there is no usable cache; never fails.
  static async::Task<std::optional<OfflineSnapshot>> load();
  // Never fails.
  static async::Task<void> clear();
  // The same, answering whether nothing of the cache (file and its preference keys) is left on
  // disk. Each part is tried whatever became of the others; never fails.
  static async::Task<bool> clearCompletely();

  // "YYYY-MM-DD hh:mm" of the local time. Milliseconds, so that any year fits.
  static std::string formatTime(std::chrono::sys_time<std::chrono::milliseconds> time);

  static std::string _file();
  static async::Task<std::string> _key();
};

}  // namespace client
