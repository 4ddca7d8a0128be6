/*
 * Puts the core program and its rule sets into the support directory and keeps them current. An
 * import first copies the bundled rule sets, then compares the installed core with its asset, by
 * size and then by digest, and on a difference writes the asset, renames it into place and marks
 * it executable. Assets come from the bundle, or else from files beside the running program.
 * Rule-set updates run separately: the sources of each name are tried in turn, and a good download
 * replaces the file by rename. The two overrides at the top are process-wide state, to be set
 * before the calls that read them.
 */
#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_binary_detail.h"

#include "client/services/singbox/text_forms.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app_info/app_info.h"
#include "client/services/app_logger.h"
#include "client/services/singbox/core_digest.h"
#include "client/services/singbox/singbox_errors.h"
#include "client/services/singbox/singbox_timings.h"
#include "platform/assets/assets.h"
#include "platform/async/cancel.h"
#include "platform/http/client.h"
#include "platform/prefs/support_dir.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;

namespace client {
namespace {

std::optional<std::string> g_programDirOverride;

std::optional<std::map<std::string, std::vector<std::string>>> g_sourcesOverride;

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes and flushes; throws on failure.
void writeFileSynced(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + fs::path(path).filename().string());
  // Each later call stands before `&& ok`, so it runs even after an earlier failure: the file is
  // closed in every case, and one failed step is enough to throw. fsync comes after fflush because
  // it covers only what has left the stdio buffer.
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  ok = ::fsync(::fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + fs::path(path).filename().string());
}

// "<prefix>.XXXXXX" made unique by mkstemp; the prefix itself when that fails.
std::string uniqueTempPath(const std::string& prefix) {
  std::string pattern = prefix + ".XXXXXX";
  // mkstemp replaces the X's inside `pattern` and creates the file empty. Only the descriptor is
  // closed; the file stays and holds the name until the caller renames or removes it.
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return prefix;
  ::close(fd);
  return pattern;
}

std::string programDir() {
  if (g_programDirOverride) return *g_programDirOverride;
  std::error_code ec;
  // The link names the running executable whatever the current directory or argv[0] is. When it
  // can't be read the result is empty, which buildLocalAssetCandidates takes as no directory.
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

// The asset bundle names assets relative to its assets/ directory.
std::optional<std::string> loadFromBundle(const std::string& asset) {
  // Seven is the length of "assets/": "assets/singbox/sing-box" is asked for as
  // "singbox/sing-box", and a name without the prefix passes unchanged.
  std::string name = asset.rfind("assets/", 0) == 0 ? asset.substr(7) : asset;
  try {
    return assets::read(name);
  } catch (...) {
    return std::nullopt;
  }
}

async::Task<std::string> download(http::Client& client, std::string url) {
  http::Request request;
  request.method = "GET";
  request.path = url;
  // A rule set is binary: its bytes must reach the file unchanged.
  request.responseType = http::ResponseType::bytes;
  http::Response response;
  std::optional<int> refused;
  try {
    response = co_await client.send(std::move(request));
  } catch (const http::Error& e) {
    // An error without a response goes to the caller as it is. One with a response keeps its
    // status, so a refusal reads the same whether the client throws or returns it, for example
    // "HTTP 404" and the URL.
    if (!e.response) throw;
    refused = e.response->status;
  }
  if (refused || response.status != 200) {
    throw std::runtime_error("HTTP " + std::to_string(refused.value_or(response.status)) + " (" + url + ")");
  }
  const std::string body = response.body.is_string() ? response.body.get<std::string>() : std::string();
  // Status 200 does not prove the content: an error page sent with it would otherwise replace a
  // good rule set. At least one byte must follow the three of the magic, and a body that was no
  // string arrives here empty and is refused too.
  if (body.size() <= 3 || body.compare(0, 3, "SRS") != 0) {
    throw std::runtime_error("not a sing-box rule-set (bad magic)");
  }
  co_return body;
}

}  // namespace

const std::vector<std::string>& SingboxBinary::ruleSetNames() {
  static const std::vector<std::string> names{"geoip-cn.srs", "geosite-cn.srs"};
  return names;
}

void singbox_binary_detail::useProgramDir(std::optional<std::string> dir) { g_programDirOverride = std::move(dir); }

std::string singbox_binary_detail::baseDir() { return prefs::supportDir(); }

std::string SingboxBinary::configPath() { return singbox_binary_detail::baseDir() + "/config.json"; }

std::vector<std::string> singbox_binary_detail::buildLocalAssetCandidates(const std::string& asset) {
  // Only places beside the installed program: a program picked up from the current directory
  // could be anybody's.
  std::string rel = asset;
  std::replace(rel.begin(), rel.end(), '\\', '/');
  std::string dir = programDir();
  // Without this check an unknown directory would yield "/data/...", a path from the root. With
  // "/opt/app" and "assets/singbox/sing-box" the order is "/opt/app/data/assets/singbox/sing-box",
  // then "/opt/app/assets/singbox/sing-box".
  if (dir.empty()) return {};
  return {dir + "/data/" + rel, dir + "/" + rel};
}

std::optional<std::string> singbox_binary_detail::tryLoadAssetBytesWithLocalFallback(const std::string& asset) {
  if (auto bytes = loadFromBundle(asset)) return bytes;
  for (const auto& candidate : singbox_binary_detail::buildLocalAssetCandidates(asset)) {
    std::error_code ec;
    // A directory can be opened as a stream on Linux and would read as empty bytes, so only
    // regular files count.
    if (!fs::is_regular_file(candidate, ec)) continue;
    if (auto bytes = readFile(candidate)) return bytes;
  }
  return std::nullopt;
}

void singbox_binary_detail::copyRuleSetsFromAssets() {
  for (const auto& name : SingboxBinary::ruleSetNames()) {
    try {
      auto bytes = singbox_binary_detail::tryLoadAssetBytesWithLocalFallback("assets/singbox/" + name);
      if (!bytes) continue;
      const std::string path = singbox_binary_detail::baseDir() + "/" + name;
      // The marker holds the length of the asset last copied, not that of the file now in place,
      // so a downloaded rule set survives. With marker "5000" and an asset of 5000 bytes, a
      // downloaded file of 6100 bytes stays; an asset of 5200 bytes then replaces it.
      const std::string markerPath = path + ".asset";
      const std::string length = std::to_string(bytes->size());
      std::optional<std::string> marker;
      if (auto text = readFile(markerPath)) marker = std::string(trimText(*text));
      std::error_code ec;
      if (fs::exists(path, ec)) {
        if (marker == length) continue;
        // A file without a marker but as long as the asset is taken as an earlier copy and only
        // gets its marker. Without a marker and with another length it is overwritten.
        if (!marker && fs::file_size(path, ec) == bytes->size() && !ec) {
          writeFileSynced(markerPath, length);
          continue;
        }
      }
      writeFileSynced(path, *bytes);
      // Written after the rule set, so the marker never announces a new asset length before that
      // asset's bytes are in the file.
      writeFileSynced(markerPath, length);
      appLogger.i("[SingboxBinary] copied rule-set: " + name + " (" + length + " bytes)");
    } catch (const std::exception& e) {
      appLogger.d("[SingboxBinary] rule-set " + name + " not in assets (non-fatal): " + e.what());
    }
  }
}

async::Task<bool> singbox_binary_detail::isBinaryReady() {
  const std::string core = singbox_binary_detail::baseDir() + "/core";
  auto coreStamp = core_digest::stampOf(core);
  if (!coreStamp) co_return false;
  auto asset = assets::pathOf(SingboxBinary::kCoreAsset);
  auto assetStamp = asset ? core_digest::stampOf(*asset) : std::nullopt;
  // With no asset file to compare against, the installed program is kept as it is.
  if (!assetStamp) co_return true;
  if (coreStamp->size != assetStamp->size) {
    appLogger.i("[SingboxBinary] asset binary size changed (" + std::to_string(coreStamp->size) + " → " +
                std::to_string(assetStamp->size) + "), will re-import");
    co_return false;
  }
  // Equal sizes are not enough: a new build of the same length must replace the old one. A digest
  // is read again only for a file whose size or modification time changed since it was taken.
  const std::string record = singbox_binary_detail::baseDir() + "/" + SingboxBinary::kDigestRecord;
  const auto known = core_digest::readKnownDigests(record);
  std::optional<std::string> coreDigest = core_digest::knownDigest(known, core, *coreStamp);
  std::optional<std::string> assetDigest = core_digest::knownDigest(known, *asset, *assetStamp);
  const bool fresh = !coreDigest || !assetDigest;
  if (fresh) {
    std::optional<std::string> readCore = coreDigest ? std::nullopt : std::optional(core);
    std::optional<std::string> readAsset = assetDigest ? std::nullopt : asset;
    core_digest::Digests digests = co_await core_digest::digestsOnWorker(readCore, readAsset);
    if (!coreDigest) coreDigest = digests.first;
    if (!assetDigest) assetDigest = digests.second;
  }
  // An asset that could not be read gives no reason to replace the program, while an unreadable
  // installed program counts as different and is imported again.
  if (!assetDigest) co_return true;
  if (!coreDigest || coreDigest != assetDigest) {
    appLogger.i("[SingboxBinary] asset binary contents changed, will re-import");
    co_return false;
  }
  // The stamps are those from before the files were read: a change while they were read shows
  // as a new stamp next time.
  if (fresh) {
    std::vector<core_digest::KnownDigest> verified{{core, *coreStamp, *coreDigest}, {*asset, *assetStamp, *assetDigest}};
    co_await core_digest::rememberOnWorker(record, std::move(verified));
  }
  co_return true;
}

void singbox_binary_detail::atomicWriteBinary(const std::string& path, const std::string& bytes) {
  // The new file lies in the same directory, so the rename replaces the program in one step: a
  // reader sees the old or the new one whole. Writing over the program itself would fail on Linux
  // while it runs.
  const std::string fresh = path + ".new";
  appLogger.i("[SingboxBinary] atomic write: " + fresh + " → " + path);
  std::error_code ec;
  try {
    writeFileSynced(fresh, bytes);
  } catch (...) {
    // A partial program left behind would hold the space that made the write fail, and every
    // later write (preferences, sign-in) would fail with it.
    fs::remove(fresh, ec);
    throw;
  }
  fs::rename(fresh, path, ec);
  if (ec) {
    // Copied first because the remove below reuses `ec` and would overwrite the reason.
    const std::string reason = ec.message();
    fs::remove(fresh, ec);
    throw std::runtime_error("cannot install the core program: " + reason);
  }
  appLogger.i("[SingboxBinary] atomic rename done");
}

async::Task<bool> SingboxBinary::ensureBinaryFromAssetsIfMissing(std::chrono::milliseconds chmodLimit) {
  singbox_binary_detail::copyRuleSetsFromAssets();
  if (co_await singbox_binary_detail::isBinaryReady()) {
    appLogger.i("[SingboxBinary] binary already exists, skipping import");
    co_return false;
  }
  appLogger.i(std::string("[SingboxBinary] importing binary: arch=n/a, fallback=") + kCoreAsset);
  auto bytes = singbox_binary_detail::tryLoadAssetBytesWithLocalFallback(kCoreAsset);
  if (!bytes) throw singboxError("singbox.binary_not_found", {kCoreAsset});
  appLogger.i("[SingboxBinary] loaded raw binary: " + std::to_string(bytes->size()) + " bytes");
  const std::string core = singbox_binary_detail::baseDir() + "/core";
  singbox_binary_detail::atomicWriteBinary(core, *bytes);
  // The file was created by fopen, which gives no execute permission, and the rename kept that
  // mode.
  std::vector<std::string> argv{"chmod", "+x", core};
  proc::RunOptions options;
  options.warn = logProcessWarning;
  options.timeout = chmodLimit;
  proc::RunResult result = co_await proc::run(argv, options);
  if (result.exitCode != 0 || result.timedOut) {
    throw singboxError("singbox.permission_failed", {result.err});
  }
  co_return true;
}

std::string SingboxBinary::resolveRunnableBinaryPath() {
  const std::string core = singbox_binary_detail::baseDir() + "/core";
  std::error_code ec;
  // The installed copy goes first, then the files beside the program. When none exists the
  // installed path is still returned, so a result does not prove that the program is there.
  if (fs::exists(core, ec)) return core;
  for (const auto& candidate : singbox_binary_detail::buildLocalAssetCandidates(kCoreAsset)) {
    if (fs::exists(candidate, ec)) return candidate;
  }
  return core;
}

void singbox_binary_detail::useRuleSetSources(std::optional<std::map<std::string, std::vector<std::string>>> sources) {
  g_sourcesOverride = std::move(sources);
}

std::vector<std::string> SingboxBinary::ruleSetSources(const std::string& name) {
  // An override replaces the deployment's sources as a whole: a name it lacks has no source and
  // does not fall back to them.
  if (g_sourcesOverride) {
    auto it = g_sourcesOverride->find(name);
    return it == g_sourcesOverride->end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<std::string> urls;
  const auto& section = app_info::section("rule_sets");
  auto it = section.find(name);
  if (it != section.end() && it->is_array()) {
    for (const auto& url : *it) {
      if (url.is_string()) urls.push_back(url.get<std::string>());
    }
  }
  return urls;
}

async::Task<RuleSetUpdateResult> SingboxBinary::updateRuleSets(std::optional<int> proxyPort, SingboxTimings timings) {
  RuleSetUpdateResult result;
  const std::string base = singbox_binary_detail::baseDir();
  http::ClientOptions options;
  options.connectTimeout = timings.ruleSetConnect;
  options.headTimeout = timings.ruleSetHead;
  options.bodyTimeout = timings.ruleSetBody;
  options.maxBodyBytes = kRuleSetMaxBytes;
  options.responseType = http::ResponseType::text;
  options.proxy = proxyPort ? http::Proxy::localHttp(static_cast<uint16_t>(*proxyPort)) : http::Proxy::direct();
  http::Client client(options);
  for (const auto& name : ruleSetNames()) {
    const std::string path = base + "/" + name;
    std::optional<std::string> lastError;
    bool done = false;
    for (const auto& url : ruleSetSources(name)) {
      std::string bytes;
      try {
        bytes = co_await download(client, url);
      } catch (const async::Cancelled&) {
        // Passed on before the general handler can take it for a failed source, so a stop ends the
        // whole update.
        throw;
      } catch (const std::exception& e) {
        lastError = e.what();
        appLogger.d("[SingboxBinary] rule-set " + name + " download failed from " + url + ": " + e.what());
        continue;
      }
      auto existing = readFile(path);
      // Equal bytes leave the file alone, and with it the modification time that ruleSetUpdatedAt
      // reports.
      if (existing && *existing == bytes) {
        result.unchanged.push_back(name);
      } else {
        // A unique temporary name per download: two updates at once never write one file.
        const std::string tmp = uniqueTempPath(path + ".tmp");
        try {
          writeFileSynced(tmp, bytes);
          fs::rename(tmp, path);
        } catch (const std::exception& e) {
          std::error_code ignored;
          fs::remove(tmp, ignored);
          lastError = e.what();
          continue;
        }
        result.updated.push_back(name);
        appLogger.i("[SingboxBinary] updated rule-set: " + name + " (" + std::to_string(bytes.size()) +
                         " bytes) from " + url);
      }
      done = true;
      break;
    }
    if (!done) {
      std::string error = lastError.value_or("no download source configured");
      result.failed[name] = error;
      appLogger.w("[SingboxBinary] rule-set " + name + " update failed: " + error);
    }
  }
  co_return result;
}

// Takes the newest modification time, so one updated rule set is enough to move it, and a copy
// from the assets counts as well. Missing files are skipped; with none the result is empty.
std::optional<std::chrono::system_clock::time_point> SingboxBinary::ruleSetUpdatedAt() {
  std::optional<std::chrono::system_clock::time_point> newest;
  for (const auto& name : ruleSetNames()) {
    std::error_code ec;
    auto time = fs::last_write_time(singbox_binary_detail::baseDir() + "/" + name, ec);
    if (ec) continue;
    auto wall = std::chrono::file_clock::to_sys(time);
    if (!newest || wall > *newest) newest = wall;
  }
  return newest;
}

}  // namespace client
