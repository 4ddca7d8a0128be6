/*
 * Checks the tile server's settings and runs the downloads behind the tile map. A view's wish list
 * replaces the queue, and the pump starts fetches while slots are free. A finished fetch either
 * caches its bytes or notes the time of failure, then pumps again and tells the view. The queue,
 * the loading set, the cache and the counters are shared by these steps without a lock, so they
 * rely on running on one thread.
 */
#include "client/controllers/world_map/tile_loader.h"

#include <algorithm>
#include <exception>

#include <glib.h>

#include "app_info/app_info.h"
#include "client/services/app_logger.h"
#include "platform/async/clock.h"
#include "platform/http/client.h"

namespace client::world_map {

namespace {

constexpr const char* kTileLogTag = "[WorldMap] ";

// A value of another type counts as missing; the caller then refuses the empty text.
std::string tileSettingText(const nlohmann::ordered_json& section, const char* key) {
  const auto it = section.find(key);
  return it != section.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool tilePathUsable(const std::string& path) {
  return path.find("{z}") != std::string::npos && path.find("{x}") != std::string::npos &&
         path.find("{y}") != std::string::npos;
}

bool loopbackTileHost(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

void replaceAllInTilePath(std::string& text, const std::string& field, const std::string& value) {
  // The search goes on after the inserted value, so a value containing the field could not loop
  // for ever.
  for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size())) {
    text.replace(at, field.size(), value);
  }
}

// A tile is a PNG or a JPEG; anything else (an error page sent as 200) is not drawn.
bool looksLikeTileImage(const std::string& bytes) {
  // rfind from position 0 can match only at the very start, which makes it a prefix test.
  return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0 || bytes.rfind("\xff\xd8\xff", 0) == 0;
}

}  // namespace

std::optional<TileServer> TileServer::fromSettings(const nlohmann::ordered_json& section, std::string* problem) {
  auto refuse = [problem](const char* why) -> std::optional<TileServer> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  if (!section.is_object()) return refuse("no tile_map section");
  TileServer server{tileSettingText(section, "host"), tileSettingText(section, "light_path"),
                    tileSettingText(section, "dark_path")};
  while (!server.baseUrl.empty() && server.baseUrl.back() == '/') server.baseUrl.pop_back();
  // tileUrl puts exactly one slash between base and path, so the ones at the join are stripped
  // from both sides.
  for (auto* path : {&server.lightPath, &server.darkPath}) {
    while (!path->empty() && path->front() == '/') path->erase(0, 1);
  }
  if (server.baseUrl.empty()) return refuse("no tile host");
  if (!tilePathUsable(server.lightPath) || !tilePathUsable(server.darkPath)) {
    return refuse("a tile path lacks {z}, {x} or {y}");
  }
  GUri* uri = g_uri_parse(server.baseUrl.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return refuse("the tile host is not a URL");
  // The getters return pointers into the GUri, so scheme and host are copied, and the extras
  // reduced to a bool, before it is released.
  const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  const bool extras = g_uri_get_query(uri) || g_uri_get_fragment(uri) || g_uri_get_userinfo(uri);
  g_uri_unref(uri);
  if (host.empty() || extras) return refuse("the tile host must be a plain scheme, host and port");
  if (scheme == "https") return server;
  if (scheme == "http" && loopbackTileHost(host)) return server;
  return refuse("tiles come over https only (plain http only from the loopback host)");
}

const std::optional<TileServer>& TileServer::deployment() {
  // Runs on the first call; a refusal is kept like a success, so the warning is not logged for
  // every map.
  static const std::optional<TileServer> server = [] {
    std::string problem;
    auto s = fromSettings(app_info::section("tile_map"), &problem);
    if (!s) appLogger.w(std::string(kTileLogTag) + "no tiles: " + problem);
    return s;
  }();
  return server;
}

// Path "a/{z}/{x}/{y}.png" with key 3/5/2 gives the base URL followed by "/a/3/5/2.png".
std::string TileServer::tileUrl(bool dark, const TileKey& key) const {
  std::string path = dark ? darkPath : lightPath;
  replaceAllInTilePath(path, "{z}", std::to_string(key.z));
  replaceAllInTilePath(path, "{x}", std::to_string(key.x));
  replaceAllInTilePath(path, "{y}", std::to_string(key.y));
  return baseUrl + "/" + path;
}

TileLoader::TileLoader(TileServer server, std::function<void(const TileId&)> onLoaded, std::size_t cacheBytes)
    : _server(std::move(server)), _onLoaded(std::move(onLoaded)), _cacheLimit(cacheBytes) {
  http::ClientOptions options;
  options.connectTimeout = connectLimit;
  options.sendTimeout = connectLimit;
  options.receiveTimeout = answerLimit;
  options.headTimeout = answerLimit;
  options.bodyTimeout = answerLimit;
  options.maxBodyBytes = maxTileBytes;
  options.responseType = http::ResponseType::bytes;
  // Tiles go straight out, never through the desktop's proxy (which may be our own core).
  options.proxy = http::Proxy::direct();
  options.headers.set("User-Agent", app_info::packageName() + " tile-view/1");
  _client = std::make_unique<http::Client>(std::move(options));
}

// Defined here because the header only declares http::Client, and destroying the unique_ptr needs
// the complete type.
TileLoader::~TileLoader() = default;

bool TileLoader::busy(const TileId& tile) const {
  if (_cache.contains(tile) || _loading.contains(tile)) return true;
  const auto failed = _failedAt.find(tile);
  // A tile that failed 10 s ago still counts as busy; from 30 s on it may be queued again.
  return failed != _failedAt.end() && async::clock().steady_now() - failed->second < retryAfter;
}

void TileLoader::want(const std::vector<TileId>& tiles) {
  // Only waiting tiles are dropped. Downloads under way go on, and their results are cached even
  // if the view has moved.
  _queue.clear();
  for (const TileId& tile : tiles) {
    if (busy(tile) || std::find(_queue.begin(), _queue.end(), tile) != _queue.end()) continue;
    _queue.push_back(tile);
  }
  pump();
}

const std::string* TileLoader::bytes(const TileId& tile) {
  const auto it = _cache.find(tile);
  if (it == _cache.end()) return nullptr;
  // Moves the list node to the recently used end without invalidating the iterator the entry
  // holds. The returned pointer lasts only until the entry is evicted, which a later store may do.
  _uses.splice(_uses.end(), _uses, it->second.use);
  return &it->second.bytes;
}

bool TileLoader::failed(const TileId& tile) const {
  // Stays true after the retry delay and during the retry itself; only a successful fetch clears
  // it.
  return _failedAt.contains(tile);
}

void TileLoader::pump() {
  while (_inFlight < maxParallel && !_queue.empty()) {
    const TileId next = _queue.front();
    _queue.erase(_queue.begin());
    // The tile is marked and counted before its coroutine is spawned, so a fetch that runs at once
    // finds the books right when it takes itself off.
    _loading.insert(next);
    ++_inFlight;
    _mostInFlight = std::max(_mostInFlight, _inFlight);
    _scope.spawn(fetch(next), "tile");
  }
}

// The tile must not be cached yet: a second store would count its bytes twice and leave a stale
// entry in the use list. The busy check before queueing ensures this.
void TileLoader::store(const TileId& tile, std::string bytes) {
  _cachedBytes += bytes.size();
  _uses.push_back(tile);
  _cache[tile] = Entry{std::move(bytes), std::prev(_uses.end())};
  // The oldest go first; the tile just stored stays even when it alone is over the bound.
  while (_cachedBytes > _cacheLimit && _uses.size() > 1) {
    const auto oldest = _cache.find(_uses.front());
    // The size has to be read before the erase destroys the entry.
    _cachedBytes -= oldest->second.bytes.size();
    _cache.erase(oldest);
    _uses.pop_front();
  }
}

// The tile is taken by value, since the coroutine can outlive the queue element it was started
// from.
async::Task<void> TileLoader::fetch(TileId tile) {
  http::Request request;
  request.method = "GET";
  request.path = _server.tileUrl(tile.dark, tile.key);
  std::optional<std::string> body;
  std::string failure;
  // Failures are turned into text here so that success and failure both reach the clean-up below;
  // leaving early would lose one of the parallel slots for good.
  try {
    http::Response response = co_await _client->send(std::move(request));
    std::string bytes = response.body.is_string() ? response.body.get<std::string>() : std::string();
    if (looksLikeTileImage(bytes)) {
      body = std::move(bytes);
    } else {
      failure = "not an image";
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  _loading.erase(tile);
  --_inFlight;
  if (body) {
    _failedAt.erase(tile);
    store(tile, std::move(*body));
  } else {
    // A repeated failure overwrites the time, so the retry delay starts afresh.
    _failedAt[tile] = async::clock().steady_now();
    appLogger.d(std::string(kTileLogTag) + "tile " + std::to_string(tile.key.z) + "/" + std::to_string(tile.key.x) +
                "/" + std::to_string(tile.key.y) + " failed: " + failure);
  }
  // The freed slot goes to the next queued tile before the callback runs, which may itself call
  // want and replace the queue.
  pump();
  if (_onLoaded) _onLoaded(tile);
}

}  // namespace client::world_map
