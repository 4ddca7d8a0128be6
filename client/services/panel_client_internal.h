#pragma once
// What the panel client keeps, for its own sources (request.cc, api_route.cc, session_state.cc,
// session_step.cc, update_checker.cc) and for tests that look inside it. Not part of the API.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/services/panel_client.h"
#include "client/services/session_state.h"
#include "client/services/translate.h"
#include "platform/async/clock.h"
#include "platform/async/scope.h"
#include "platform/async/shared.h"
#include "platform/http/client.h"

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
  explicit PanelParts(PanelClient& owner);

  std::optional<ConfigEntries> config;
  std::vector<std::string> resolvers;
  PanelState state;
  RequestErrorStep errorStep;
  Translate textLookup;
  ApiClient api;
  // Built at the first request.
  std::unique_ptr<http::Client> http;
  // Declared last: their scopes stop the coroutines that use the members above first.
  RouteState route;
  SessionState session;
};

// The deployment's DNS-over-HTTPS resolvers (api_route.cc).
std::vector<std::string> configuredResolvers();

// The panel client in use: the newest one still alive (a process default when none was built).
PanelParts& inUse();

}  // namespace client::detail
