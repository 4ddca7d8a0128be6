#pragma once
// What the panel client keeps and its inner steps, for its own sources (request.cc, api_route.cc,
// session_state.cc, session_step.cc, update_checker.cc) and for tests that look inside it. Not
// part of the API.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/input_limits.h"
#include "client/services/offline_cache.h"
#include "client/services/panel_client.h"
#include "client/services/purchase_flow.h"
#include "client/services/session_state.h"
#include "client/services/translate.h"
#include "platform/async/clock.h"
#include "platform/async/scope.h"
#include "platform/async/shared.h"
#include "platform/async/task.h"
#include "platform/http/client.h"
#include "platform/prefs/prefs.h"

namespace client::detail {

// The route search: the one running now, which every caller joins, and the cool-down after one
// that found nothing.
struct RouteState {
  std::optional<async::Shared<std::optional<std::string>>> probeInFlight;
  std::optional<async::Clock::SteadyTime> lastProbeFailure;
  std::uint64_t generation = 0;
  std::unique_ptr<async::Scope> scope = std::make_unique<async::Scope>();
};

struct PanelParts {
  PanelParts(PanelClient& owner, prefs::Store& prefs, const InputLimits& limits);

  PanelClient& owner;
  // Where the token and the cached route are kept.
  prefs::Store& prefs;
  // The owner's, fixed for the client's life.
  const InputLimits limits;
  std::optional<ConfigEntries> config;
  std::vector<std::string> resolvers;
  PanelState state;
  // The failure step after body decoding (session expiry and rerouting); none passes failures
  // on unchanged.
  RequestErrorStep errorStep;
  Translate textLookup;
  ApiClient api;
  // Built at the first request.
  std::unique_ptr<http::Client> http;
  // The snapshot of this client's sign-ins, kept in `prefs`.
  OfflineCache offlineCache;
  // Declared last: their scopes stop the coroutines that use the members above first.
  RouteState route;
  SessionState session;
  PurchaseFlow purchases;
};

// The deployment's DNS-over-HTTPS resolvers (api_route.cc).
std::vector<std::string> configuredResolvers();

// What the client reads as the build configuration under `key`.
std::optional<std::string> cfgOf(const PanelParts& parts, const std::string& key);

// "api/v1/" unless the build says otherwise; "" or "<prefix>/".
std::string _apiPrefix(const PanelParts& parts);
bool _apiEncrypt(const PanelParts& parts);
// The password of encrypted bodies, lists and TXT records; empty when the build has none.
std::string _apiSecret(const PanelParts& parts);
// The operating system's version number out of its version text.
std::string _getOsVersion(const std::string& osVersionText);
// A JSON object body, or a non-empty text that decodes to one; else none.
std::optional<nlohmann::json> _bodyAsMap(const nlohmann::json& body);
// A fresh HTTP client with the panel's connection settings, the answer limits of `limits`, and
// no interceptor.
http::ClientOptions _newAdapter(const InputLimits& limits);

// The User-Agent of the client's requests (buildUserAgent), and the end of its token
// (clearAuthToken).
async::Task<std::string> userAgentOf(PanelParts* parts);
async::Task<void> clearTokenOf(PanelParts* parts);

// Joins the search running now, or starts one (an unforced one answers none within the
// cool-down after a search that found nothing).
async::Task<std::optional<std::string>> _probe(PanelParts* parts, bool force);
// The route search's operations of api_route.h, on the client given.
bool probeInFlight(const PanelParts& parts);
async::Task<void> waitForRunningProbe(PanelParts* parts, std::chrono::milliseconds limit);
bool activeRouteTakesCredentials(const PanelParts& parts);
std::string apiSourceFingerprint(const PanelParts& parts);
async::Task<std::optional<std::string>> initApi(PanelParts* parts);
async::Task<bool> revalidateApiRoute(PanelParts* parts);
async::Task<bool> restoreApiRoute(PanelParts* parts);

// The end of the client's session (session_state.h).
void notifySessionExpired(PanelParts& parts);
// The session-expiry and reroute step (session_step.h) of the client.
RequestErrorStep sessionStep(PanelParts* parts);

}  // namespace client::detail
