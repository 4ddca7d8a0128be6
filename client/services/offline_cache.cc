/*
 * Encrypts the last subscription and node list into one file and reads them back for the same
 * sign-in. Beside the file, two preference keys hold a digest of its plain text and the time of
 * saving. save, clear and clearCompletely queue their steps in _changes and run them in _scope, so
 * they take effect one after another, while load and readAhead read outside that queue. Ownership
 * is checked at both ends: saveNow compares the session and readRecord the account, both of which
 * come from currentOwner.
 */
#include "client/services/offline_cache.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <utility>
#include <sys/stat.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "client/services/app_logger.h"
#include "client/services/crypto_helper.h"
#include "client/services/offline_cache_internal.h"
#include "client/services/pref_keys.h"
#include "platform/async/attempt.h"
#include "platform/async/cancel.h"
#include "platform/async/clock.h"
#include "platform/async/failure.h"
#include "platform/async/shared.h"
#include "platform/async/worker.h"
#include "platform/glib/handles.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"

namespace client {
namespace {

using OrderedJson = nlohmann::ordered_json;

std::string sha256Hex(const std::string& text) {
  g_autofree gchar* hex =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
  return hex;
}

// Wall-clock time through async::clock(), in whole milliseconds since the epoch; loadFrom turns
// the stored number back into a time point in the same unit.
std::int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(async::clock().system_now().time_since_epoch()).count();
}

bool fileExists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR); }

// The whole file replaced at once, flushed, readable by the user alone.
async::Task<void> writeWhole(std::string path, std::string content) {
  // Path and content are moved into the closure, so the worker does not depend on the caller's
  // strings.
  return async::runInWorker([path = std::move(path), content = std::move(content)]() {
    GError* raw = nullptr;
    const gboolean ok = g_file_set_contents_full(
        path.c_str(), content.data(), static_cast<gssize>(content.size()),
        static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE), 0600, &raw);
    glib::Error error(raw);
    if (!ok) throw std::runtime_error(error ? error->message : "cannot write the cache file");
  });
}

std::string readWhole(const std::string& path) {
  g_autofree gchar* data = nullptr;
  gsize size = 0;
  GError* raw = nullptr;
  const gboolean ok = g_file_get_contents(path.c_str(), &data, &size, &raw);
  glib::Error error(raw);
  if (!ok) throw std::runtime_error(error ? error->message : "cannot read the cache file");
  // Built with the size, so a zero byte in the file does not cut the content short.
  return std::string(data, size);
}

// Stands in for the saved time when the preference key is absent. Nanoseconds are cut to
// milliseconds, the precision of the stored stamp.
std::chrono::sys_time<std::chrono::milliseconds> modificationTime(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot read the cache file's time");
  using namespace std::chrono;
  return sys_time<milliseconds>(seconds(info.st_mtim.tv_sec) + duration_cast<milliseconds>(nanoseconds(info.st_mtim.tv_nsec)));
}

void logFailure(const char* what, const std::exception& e) {
  appLogger.w(std::string("[OfflineCache] ") + what + " failed: " + e.what());
}

// `session` is the cache's session now, read when the save's turn has come.
async::Task<void> saveNow(prefs::Store* prefs, const std::uint64_t* session, NodeList nodes, nlohmann::json subscribe,
                          SnapshotOwner owner) {
  if (nodes.empty()) co_return;
  // The session is read through the pointer when the step runs, not when it was queued. A save
  // made in session 3 and still waiting when endSession counts up to 4 is dropped here.
  if (owner.session != *session) {
    appLogger.d("[OfflineCache] save of an ended session dropped");
    co_return;
  }
  try {
    OrderedJson record = OrderedJson::object();
    record["v"] = 1;
    record["owner"] = owner.account;
    record["subscribe"] = OrderedJson(subscribe);
    record["nodes"] = OrderedJson::array();
    for (auto& node : nodes) record["nodes"].push_back(std::move(node).toJson());
    // With the replace handler, invalid UTF-8 in a node name becomes a replacement character; the
    // default handler would throw and the whole save would be lost.
    const std::string text = record.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    // The digest covers the plain text, so unchanged content is recognised without decrypting the
    // file. The ordered JSON type writes the record's keys in insertion order, which keeps the
    // text the same for the same input.
    const std::string digest = sha256Hex(text);
    const std::int64_t savedAt = nowMillis();

    auto& store = *prefs;
    const std::string path = detail::offlineCacheFile();
    // A matching digest is not enough: if the file has been deleted, it has to be written again.
    // When both hold, only the time is renewed.
    if (store.find(prefkeys::offlineCacheHash) == digest && fileExists(path)) {
      auto stamping = store.set(prefkeys::offlineCacheSavedAt, savedAt);
      co_await std::move(stamping);
      co_return;
    }
    auto keying = localCacheKey();
    const std::string key = co_await std::move(keying);
    auto sealing = CryptoHelper::encryptLocalAsync(text, key);
    std::string sealed = co_await std::move(sealing);
    auto writing = writeWhole(path, std::move(sealed));
    co_await std::move(writing);
    // Stored only after the file is written. If the write fails, the old digest stays and a later
    // save of this content tries again instead of taking the shortcut above.
    auto hashing = store.set(prefkeys::offlineCacheHash, digest);
    co_await std::move(hashing);
    auto stamping = store.set(prefkeys::offlineCacheSavedAt, savedAt);
    co_await std::move(stamping);
    appLogger.d("[OfflineCache] saved " + std::to_string(record["nodes"].size()) + " nodes");
  } catch (const async::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    logFailure("save", e);
  }
}

// Both removals are requested before the first is awaited, so a failure of the first does not keep
// the second from being requested.
async::Task<void> forgetCacheStamps(prefs::Store* prefs) {
  auto& store = *prefs;
  auto forgetting = store.remove(prefkeys::offlineCacheHash);
  auto unstamping = store.remove(prefkeys::offlineCacheSavedAt);
  co_await std::move(forgetting);
  co_await std::move(unstamping);
}

// The file goes first: on a full disk its deletion makes room for the preference write.
async::Task<bool> clearNow(prefs::Store* prefs) {
  bool complete = true;
  const std::string path = detail::offlineCacheFile();
  // A file that is already absent counts as cleared; only a failed deletion makes the result
  // false.
  if (fileExists(path) && g_remove(path.c_str()) != 0) {
    logFailure("clear", std::runtime_error("cannot delete the cache file"));
    complete = false;
  }
  // attempt turns a failure into an outcome, so the function still reaches its return and reports
  // it as false.
  async::Outcome<void> forgotten = co_await async::attempt(forgetCacheStamps(prefs));
  if (!forgotten) {
    appLogger.w("[OfflineCache] clear failed: " + forgotten.describe());
    complete = false;
  }
  co_return complete;
}

// Built outside any coroutine: the queue keeps the callable.
std::function<async::Task<void>()> saveStep(prefs::Store* prefs, const std::uint64_t* session, NodeList nodes,
                                            nlohmann::json subscribe, SnapshotOwner owner) {
  return [prefs, session, nodes = std::move(nodes), subscribe = std::move(subscribe), owner = std::move(owner)]() {
    // The captures are const here, so saveNow gets copies in its own parameters and its coroutine
    // does not refer to the closure's data.
    return saveNow(prefs, session, nodes, subscribe, owner);
  };
}

std::function<async::Task<bool>()> clearStep(prefs::Store* prefs) {
  return [prefs] { return clearNow(prefs); };
}

// Takes its place in `queue` now and runs in `scope` when its turn comes: the caller's task only
// joins it, so nothing of the step outlives the scope.
template <class T>
async::Shared<T> inTurn(async::SerialQueue& queue, async::Scope& scope, std::function<async::Task<T>()> step) {
  return scope.start(queue.run<T>(std::move(step)));
}

// Lets clear() share the step of clearCompletely while dropping its answer; a failure to delete
// has been logged by clearNow by then.
async::Task<void> completed(async::Shared<bool> clearing) {
  const bool complete = co_await clearing;
  static_cast<void>(complete);
}

// The decrypted record, or none when its shape is not that of a cache record. A text that is
// not JSON is a failure; its content never reaches the log.
std::optional<std::pair<nlohmann::json, NodeList>> readRecord(const std::string& plain, const std::string& account,
                                                              std::size_t maxNodes) {
  // Parsing without exceptions gives a discarded value instead of a library message that could
  // quote the input. The error thrown below names only the size.
  const OrderedJson record = OrderedJson::parse(plain, nullptr, false);
  if (record.is_discarded()) throw std::runtime_error("the cache is not JSON (" + std::to_string(plain.size()) + " bytes)");
  if (!record.is_object()) return std::nullopt;
  // Another sign-in's subscription and node credentials are never handed to this one.
  const auto owner = record.find("owner");
  // A missing or non-text owner becomes the empty string, which matches no signed-in account,
  // since those are 64-digit digests.
  const std::string recorded = owner != record.end() && owner->is_string() ? owner->get<std::string>() : std::string();
  if (recorded != account) {
    appLogger.i("[OfflineCache] the cache belongs to another sign-in, not used");
    return std::nullopt;
  }
  const auto subscribe = record.find("subscribe");
  const auto nodes = record.find("nodes");
  if (subscribe == record.end() || !subscribe->is_object()) return std::nullopt;
  if (nodes == record.end() || !nodes->is_array()) return std::nullopt;
  NodeList kept;
  // A cache written before subscriptions were bounded may hold any number of nodes.
  for (const auto& node : *nodes) {
    if (!node.is_object()) continue;
    // Tested before adding, so the warning appears only when a further object follows: with a
    // limit of 3, three nodes pass silently and a fourth stops the loop. Entries that are not
    // objects do not count.
    if (kept.size() == maxNodes) {
      appLogger.w("[OfflineCache] more than " + std::to_string(maxNodes) + " cached nodes, using the first " +
                  std::to_string(maxNodes));
      break;
    }
    kept.push_back(NodeRecord::fromJson(node));
  }
  return std::make_pair(nlohmann::json(*subscribe), std::move(kept));
}

}  // namespace

std::string detail::offlineCacheFile() { return prefs::supportDir() + "/" + OfflineCache::kFileName; }

OfflineCache::OfflineCache(prefs::Store& prefs, const std::optional<std::string>& signInToken, std::size_t maxNodes)
    : _prefs(prefs), _signInToken(signInToken), _maxNodes(maxNodes) {}

// Not a coroutine: the save takes its place in the queue during this call, so the order of calls
// decides the order of saves and clears, not the order in which their tasks are awaited.
async::Task<void> OfflineCache::save(NodeList nodes, nlohmann::json subscribe, SnapshotOwner owner) {
  _ahead.reset();
  auto step = saveStep(&_prefs, &_session, std::move(nodes), std::move(subscribe), std::move(owner));
  return inTurn<void>(_changes, _scope, std::move(step)).join();
}

// Meant to be taken when a fetch begins and handed to save with the data. The token is read
// through the reference at each call, so a new sign-in shows at once. The prefix keeps this digest
// different from a plain digest of the token.
SnapshotOwner OfflineCache::currentOwner() const {
  SnapshotOwner owner;
  owner.session = _session;
  if (_signInToken) owner.account = sha256Hex("snapshot-owner:" + *_signInToken);
  return owner;
}

// Counting up invalidates every save that has not yet made its session check. One that has passed
// it is already running in the queue, so a clear queued after this call still removes what it
// writes.
void OfflineCache::endSession() {
  ++_session;
  _ahead.reset();
}

async::Task<void> OfflineCache::clear() {
  _ahead.reset();
  return completed(inTurn<bool>(_changes, _scope, clearStep(&_prefs)));
}

async::Task<bool> OfflineCache::clearCompletely() {
  _ahead.reset();
  return inTurn<bool>(_changes, _scope, clearStep(&_prefs)).join();
}

// The store outlives the cache: a load needs nothing else of it.
async::Task<std::optional<OfflineSnapshot>> OfflineCache::load(std::string account) {
  // Taken out whatever its account, so a read serves one load at most. If it was for another
  // account, it is discarded and the file is read afresh.
  std::optional<Ahead> ahead = std::exchange(_ahead, std::nullopt);
  if (ahead && ahead->account == account) return ahead->read.join();
  return loadFrom(&_prefs, std::move(account), _maxNodes);
}

void OfflineCache::readAhead() {
  std::string account = currentOwner().account;
  if (account.empty()) return;
  // In the cache's scope: the read ends with the cache at the latest.
  async::Shared<std::optional<OfflineSnapshot>> read = _scope.start(loadFrom(&_prefs, account, _maxNodes));
  _ahead = Ahead{std::move(account), std::move(read)};
}

// Static, with the account and limit held by value, so a load awaited by its caller does not touch
// the cache object. An absent file, a foreign owner or an unexpected shape gives none; a read,
// decryption or parse error is logged and gives none too.
async::Task<std::optional<OfflineSnapshot>> OfflineCache::loadFrom(prefs::Store* prefs, std::string account,
                                                                   std::size_t maxNodes) {
  try {
    const std::string path = detail::offlineCacheFile();
    if (!fileExists(path)) co_return std::nullopt;
    std::string sealed = readWhole(path);
    auto keying = localCacheKey();
    std::string key = co_await std::move(keying);
    auto opening = CryptoHelper::decryptLocalAsync(std::move(sealed), std::move(key));
    const std::string plain = co_await std::move(opening);
    auto record = readRecord(plain, account, maxNodes);
    if (!record) co_return std::nullopt;
    std::chrono::sys_time<std::chrono::milliseconds> savedAt;
    if (auto millis = prefs->find(prefkeys::offlineCacheSavedAt)) {
      savedAt = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(*millis));
    } else {
      savedAt = modificationTime(path);
    }
    co_return OfflineSnapshot(std::move(record->first), std::move(record->second), savedAt);
  } catch (const async::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    logFailure("load", e);
  }
  co_return std::nullopt;
}

std::string OfflineCache::formatTime(std::chrono::sys_time<std::chrono::milliseconds> time) {
  const std::time_t seconds =
      static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
  std::tm fields{};
  if (!localtime_r(&seconds, &fields)) return {};
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as 2024-01.
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                fields.tm_mday, fields.tm_hour, fields.tm_min);
  return text;
}

}  // namespace client
