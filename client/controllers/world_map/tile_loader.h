#pragma once
// Raster tiles for the tile map: where they come from (the deployment's "tile_map" section) and
// a loader that fetches the ones a view wants, a few at a time, nearest the middle first, and
// keeps the bytes in memory up to a size bound.
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/controllers/world_map/map_view_rules.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace http {
class Client;
}

namespace client::world_map {

struct TileServer {
  // Scheme, host and port (and an optional path), no trailing "/".
  std::string baseUrl;
  // Paths below it with "{z}", "{x}" and "{y}"; the dark one in the dark scheme.
  std::string lightPath;
  std::string darkPath;

  // The section as given, or none with the reason: tiles come over https only, or over plain
  // http from the loopback host (a demo or test server); both paths need all three fields.
  static std::optional<TileServer> fromSettings(const nlohmann::ordered_json& section, std::string* problem = nullptr);
  // The deployment's, read once; none when it is missing or refused (the map then shows its
  // plain background).
  static const std::optional<TileServer>& deployment();

  std::string tileUrl(bool dark, const TileKey& key) const;
};

struct TileId {
  bool dark = false;
  TileKey key;
  auto operator<=>(const TileId&) const = default;
};

class TileLoader {
 public:
  static constexpr int maxParallel = 4;
  static constexpr std::size_t maxTileBytes = 512 * 1024;
  static constexpr std::size_t defaultCacheBytes = 16 * 1024 * 1024;
  // A tile that failed is asked for again after this long, if a view still wants it.
  static constexpr std::chrono::seconds retryAfter{30};
  static constexpr std::chrono::seconds connectLimit{10};
  static constexpr std::chrono::seconds answerLimit{20};

  // onLoaded: a tile arrived (or failed) and the view may redraw.
  TileLoader(TileServer server, std::function<void(const TileId&)> onLoaded,
             std::size_t cacheBytes = defaultCacheBytes);
  ~TileLoader();
  TileLoader(const TileLoader&) = delete;
  TileLoader& operator=(const TileLoader&) = delete;

  // The tiles a view wants now, most wanted first: the ones not loaded, not loading and not
  // failed lately are queued in that order; queued tiles no longer wanted are dropped.
  void want(const std::vector<TileId>& tiles);
  // The image bytes (PNG or JPEG) of a loaded tile; marks it recently used.
  const std::string* bytes(const TileId& tile);
  bool failed(const TileId& tile) const;

  int inFlight() const { return _inFlight; }
  int mostInFlight() const { return _mostInFlight; }
  std::size_t queued() const { return _queue.size(); }
  std::size_t cachedBytes() const { return _cachedBytes; }
  std::size_t cachedTiles() const { return _cache.size(); }

 private:
  struct Entry {
    std::string bytes;
    std::list<TileId>::iterator use;
  };

  void pump();
  async::Task<void> fetch(TileId tile);
  void store(const TileId& tile, std::string bytes);
  bool busy(const TileId& tile) const;

  TileServer _server;
  std::function<void(const TileId&)> _onLoaded;
  std::size_t _cacheLimit;
  std::unique_ptr<http::Client> _client;
  std::map<TileId, Entry> _cache;
  // Least recently used first.
  std::list<TileId> _uses;
  std::size_t _cachedBytes = 0;
  std::vector<TileId> _queue;
  std::set<TileId> _loading;
  std::map<TileId, std::chrono::steady_clock::time_point> _failedAt;
  int _inFlight = 0, _mostInFlight = 0;
  // Last: its coroutines stop before anything above goes.
  async::Scope _scope;
};

}  // namespace client::world_map
