#pragma once
// Every preference the client keeps, with the type its value has in the file and what a missing
// entry reads as. Reads and writes name these; no other place spells a key.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"

namespace client::prefkeys {

template <class T>
using Key = prefs::Key<T>;
using Texts = std::vector<std::string>;

// Session
inline constexpr Key<std::string> authToken{"auth_token", ""};
// The panel route found last, sealed with the local key.
inline constexpr Key<std::string> apiRouteCache{"api_route_cache", ""};
// The offline snapshot's digest and when it was saved (milliseconds since the epoch).
inline constexpr Key<std::string> offlineCacheHash{"offline_cache_hash", ""};
inline constexpr Key<std::int64_t> offlineCacheSavedAt{"offline_cache_saved_at", 0};

// Home
inline constexpr Key<std::string> selectedNode{"selected_node", ""};
inline constexpr Key<Texts> cachedNodeTags{"cached_node_tags"};
inline constexpr Key<Texts> popupNoticesSeen{"popup_notices_seen"};
inline constexpr Key<bool> desktopSystemProxyOn{"desktop_system_proxy_on", false};
inline constexpr Key<bool> desktopTunOn{"desktop_tun_on", false};

// Core and routing
inline constexpr Key<std::string> clashMode{"clash_mode", ""};
inline constexpr Key<bool> allowLan{"allow_lan", false};
inline constexpr Key<std::int64_t> mixedPort{"mixed_port", 0};
// The port the desktop proxy was pointed at; 0 when it was not set by us.
inline constexpr Key<std::int64_t> systemProxyPort{"system_proxy_port", 0};
inline constexpr Key<std::string> lastExitReport{"last_exit_report", ""};
inline constexpr Key<std::string> customChainProxies{"custom_chain_proxies", ""};
inline constexpr Key<std::string> customRoutingRules{"custom_routing_rules", ""};

// Look
inline constexpr Key<std::string> themeMode{"theme_mode", ""};
inline constexpr Key<double> uiScale{"ui_scale", 1.0};
// Saved by the localisation layer, which sits below the client.
inline constexpr const Key<std::string>& locale = l10n::localeKey;

}  // namespace client::prefkeys
