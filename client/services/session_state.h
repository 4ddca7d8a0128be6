#pragma once
// The session around the panel client: ending it once when the panel no longer accepts the
// token, logging out, and offline mode, in which the client works from its offline snapshot
// and every panel request is refused until a reconnect finds a route.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/async/scope.h"
#include "platform/async/shared.h"

namespace client {

// Kept by the panel client besides its state (token, offline flag, the expiry-notified flag
// that saveAuthToken re-arms).
struct SessionState {
  // The token that was current when the last expiry was notified; a late answer to a request
  // that still carried it is recognised as an expiry too.
  std::optional<std::string> previousAuthToken;
  // The one confirmation of an ambiguous 403 that all concurrent requests share.
  std::optional<async::Shared<bool>> pendingSessionCheck;
  std::uint64_t checkGeneration = 0;
  // Work no caller waits for: the end of a session, confirmations, background route searches.
  std::unique_ptr<async::Scope> scope = std::make_unique<async::Scope>();
};

// Whether a failure means the panel could not be reached (no answer for a network reason, or
// an answer of 500 or above). A refusal while offline or without a route counts.
bool isServerUnreachable(const std::exception& error);
bool isServerUnreachable(std::exception_ptr error);
// Whether a panel request was judged a session expiry.
bool isSessionExpiredError(const std::exception& error);
bool isSessionExpiredError(std::exception_ptr error);

}  // namespace client
