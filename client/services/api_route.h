#pragma once
// Finding a reachable panel API base URL: candidates from DNS TXT records (read through
// DNS-over-HTTPS resolvers), from candidate lists downloaded by URL and from one fallback base,
// all probed at once; the first that answers with the site configuration wins. The found route
// is cached locally encrypted, bound to a fingerprint of the build's route settings.
#include <chrono>

#include "client/services/route_list.h"

namespace client {

inline constexpr std::chrono::seconds apiProbeCooldown{15};

// The search itself, and the operations on it, are the panel client's (panel_client.h).

}  // namespace client
