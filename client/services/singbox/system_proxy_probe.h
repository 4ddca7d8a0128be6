#pragma once
// Reading the desktop's proxy settings, to decide whether a proxy is still the one we set.
#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "platform/async/task.h"

namespace client {

struct SystemProxyState {
  bool enabled = false;      // the proxy mode is manual
  std::set<int> localPorts;  // ports of the http, https and socks entries on a loopback host

  // "开启，本机端口 {12450, 12451}" or "未开启".
  std::string text() const;
  bool operator==(const SystemProxyState&) const = default;
};

// Parses the output of `gsettings list-recursively org.gnome.system.proxy`.
SystemProxyState parseGsettingsProxy(const std::string& output);

// KDE's proxy group of kioslaverc, as kreadconfig5 gives its keys.
struct KdeProxyEntries {
  std::string proxyType;                // "1": manual
  std::string http, https, socks;       // "<scheme>://<host>:<port>" or, as KDE writes, "… <port>"
};
SystemProxyState parseKdeProxy(const KdeProxyEntries& entries);

// A KDE session, whose own proxy settings are written beside GNOME's: XDG_CURRENT_DESKTOP is
// exactly "KDE".
bool kdeDesktop();

// Whether a clear should switch the desktop proxy off; see the table in the clear algorithm.
bool shouldClearSystemProxy(const std::optional<SystemProxyState>& state, const std::set<int>& ours,
                            bool legacy);

// Runs gsettings (within `limit`, 3 s for users); none when it fails, times out or exits non-zero.
async::Task<std::optional<SystemProxyState>> readSystemProxy(std::chrono::milliseconds limit);

// Reads kioslaverc with kreadconfig5 (within `limit` a key); none when any read fails.
async::Task<std::optional<SystemProxyState>> readKdeProxy(std::chrono::milliseconds limit);

}  // namespace client
