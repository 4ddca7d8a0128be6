// The desktop system proxy and the TUN permission of the core program.
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "client/services/app_logger.h"
#include "client/services/outside_text.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/core_digest.h"
#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_errors.h"
#include "client/services/singbox/singbox_service.h"
#include "client/services/singbox/singbox_service_state.h"
#include "client/services/singbox/system_proxy_probe.h"
#include "client/services/singbox/text_forms.h"
#include "client/services/singbox/tun_grant.h"
#include "platform/assets/assets.h"
#include "platform/async/attempt.h"
#include "platform/async/cancel.h"
#include "platform/async/failure.h"
#include "platform/async/serial_queue.h"
#include "platform/prefs/prefs.h"
#include "platform/process/process.h"

namespace client {

namespace {

SystemProxyControl& control(SingboxService& service) {
  auto& c = singbox_detail::state(service).proxyControl;
  if (!c) throw std::runtime_error("no system-proxy plug-in");
  return *c;
}

async::Task<void> cleanAndForgetPort(SingboxService& service) {
  co_await control(service).clean(ProxyDesktops{});
  co_await singbox_detail::state(service).prefs.set(prefkeys::systemProxyPort, 0);
}

async::Task<void> undoPartialSet(SingboxService& service) {
  async::Outcome<void> undone = co_await async::attempt(cleanAndForgetPort(service));
  // The remembered port stays then: a later clear still finds what is ours.
  if (!undone) appLogger.w("[SingboxService] undo of a partial system proxy failed: " + undone.describe());
}

// Counts the kinds switched on in *set, so that a later failure can undo them.
async::Task<void> setEachKind(SingboxService& service, int* set) {
  for (const char* kind : {"http", "https", "socks"}) {
    co_await control(service).set(kind, "127.0.0.1", service.mixedPort);
    ++*set;
  }
}

async::Task<void> setWork(SingboxService& service) {
  co_await singbox_detail::state(service).prefs.set(prefkeys::systemProxyPort, service.mixedPort);
  int set = 0;
  async::Outcome<void> done = co_await async::attempt(setEachKind(service, &set));
  if (done) {
    singbox_detail::state(service).systemProxySetByUs = true;
    co_return;
  }
  // Part of the desktop proxy would point at the core while the rest does not, and the tile
  // would show off: what was set is switched off again first.
  if (set > 0) co_await undoPartialSet(service);
  done.rethrow();
}

async::Task<void> clearWork(SingboxService& service) {
  using namespace singbox_detail;
  auto& store = state(service).prefs;
  auto remembered = store.find(prefkeys::systemProxyPort);
  const bool legacy = !remembered.has_value();
  std::set<int> ours;
  if (state(service).systemProxySetByUs) ours.insert(service.mixedPort);
  if (remembered && *remembered > 0) ours.insert(static_cast<int>(*remembered));
  if (ours.empty() && !legacy) co_return;
  // GNOME's keys and KDE's kioslaverc are separate settings that a user may change one without
  // the other: each is judged by what it says itself, and only what is still ours is switched off.
  std::optional<SystemProxyState> gnome = co_await readSystemProxy(service.timings.gsettingsLimit);
  ProxyDesktops clean{shouldClearSystemProxy(gnome, ours, legacy), false};
  std::optional<SystemProxyState> kde;
  const bool onKde = kdeDesktop();
  if (onKde) {
    kde = co_await readKdeProxy(service.timings.gsettingsLimit);
    clean.kde = shouldClearSystemProxy(kde, ours, legacy);
  }
  if (clean.gnome || clean.kde) co_await control(service).clean(clean);
  if (!ours.empty()) {
    auto leftAlone = [](const std::optional<SystemProxyState>& current) {
      const std::string text = current ? current->text() : std::string("未开启");
      appLogger.i("[SingboxService] 系统代理已不是本应用设的（当前：" + forLog(text) + "），不清除");
    };
    if (!clean.gnome) leftAlone(gnome);
    if (onKde && !clean.kde) leftAlone(kde);
  }
  state(service).systemProxySetByUs = false;
  co_await store.set(prefkeys::systemProxyPort, 0);
}

// The grant is asked for only for the program we installed ourselves and whose contents are
// the bundled core's; the privileged step checks its own copy against the same digest. Without
// the asset to compare with there is no telling what the program is. Answers the digest, as
// lower-case hex.
async::Task<std::string> requireOurCoreProgram(std::string path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
    throw singboxError("singbox.permission_failed", {"core program is not a regular file owned by this user"});
  }
  std::optional<std::string> asset = assets::pathOf(SingboxBinary::kCoreAsset);
  core_digest::Digests digests;
  if (asset) digests = co_await core_digest::digestsOnWorker(path, *asset);
  if (!digests.second) {
    throw singboxError("singbox.permission_failed", {"the bundled core program cannot be read"});
  }
  if (digests.first != digests.second) {
    throw singboxError("singbox.permission_failed", {"core program differs from the bundled one"});
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : *digests.second) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  co_return hex;
}

}  // namespace

bool SingboxService::systemProxySetByUs() const { return _state->systemProxySetByUs; }

async::Task<void> SingboxService::setSystemProxy() {
  std::function<async::Task<void>()> step = [this] { return setWork(*this); };
  co_await _state->proxyOps.run(std::move(step));
}

async::Task<void> SingboxService::clearSystemProxy() {
  std::function<async::Task<void>()> step = [this] { return clearWork(*this); };
  co_await _state->proxyOps.run(std::move(step));
}

async::Task<void> SingboxService::setTunPermission() {
  const std::string path = SingboxBinary::resolveRunnableBinaryPath();
  const std::string digest = co_await requireOurCoreProgram(path);
  proc::RunResult result = co_await tun_grant::grant(path, privilegedDir, digest);
  if (result.exitCode == 0 && !result.timedOut) co_return;
  const std::string err(trimText(result.err));
  if (err.find("dismissed") != std::string::npos || err.find("Not authorized") != std::string::npos) {
    throw singboxError("singbox.auth_cancelled");
  }
  throw singboxError("singbox.permission_failed", {err});
}

async::Task<void> SingboxService::clearTunPermission(std::string why) {
  try {
    if (why.empty()) why = "Enhanced mode was turned off: its network permission is removed";
    co_await tun_grant::revoke(privilegedDir, std::move(why));
  } catch (const async::Cancelled&) {
    throw;
  } catch (...) {
  }
}

bool SingboxService::tunGrantStanding() const { return tun_grant::standing(privilegedDir); }

}  // namespace client
