#pragma once
// Finding a reachable panel API base URL: candidates from DNS TXT records (read through
// DNS-over-HTTPS resolvers), from candidate lists downloaded by URL and from one fallback base,
// all probed at once; the first that answers with the site configuration wins. The found route
// is cached locally encrypted, bound to a fingerprint of the build's route settings.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "client/services/route_list.h"
#include "platform/async/task.h"

namespace client {

inline constexpr std::chrono::seconds apiProbeCooldown{15};

// A forced search; a found route also ends offline mode.
async::Task<std::optional<std::string>> initApi();
// An unforced search unless offline; true when it gave a route.
async::Task<bool> revalidateApiRoute();
// The cached route, when it was made for this build's route settings.
async::Task<bool> restoreApiRoute();
std::string apiSourceFingerprint();
// Whether the active route may be sent the token and passwords (routeTakesCredentials with the
// build's own address).
bool activeRouteTakesCredentials();

// Whether a search is running now.
bool probeInFlight();
// Waits for the running search, at most `limit`; returns at once when none runs.
async::Task<void> waitForRunningProbe(std::chrono::milliseconds limit);

// The resolver endpoints of the panel client in use (the deployment's unless its owner gave others).
const std::vector<std::string>& dohResolvers();

}  // namespace client
