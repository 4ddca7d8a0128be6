#pragma once
// The failure step of the panel client's routing: for every failed panel request it decides
// first whether the panel has ended the user's session, and otherwise whether the route in use
// failed, in which case a new route is searched and a failed GET is sent once more on it.
#include <optional>

#include "platform/async/task.h"
#include "platform/http/error.h"
#include "platform/http/request.h"

namespace client {

namespace detail {
struct PanelParts;
}

// The step of the client `parts`. Either leaves the failure to go on to the caller (possibly marked, or replaced by the
// failure of the retry) or answers with the retry's answer.
async::Task<std::optional<http::Response>> _onRequestError(detail::PanelParts* parts, http::Error& error);

// An answer of 401 or 403 to a "user/" request that carried the current or the previous token
// and was not sent to check the session itself.
bool _inSessionScope(const detail::PanelParts& parts, const http::Error& error);
// In scope, and a 401 or a body that is a JSON object.
bool _isSessionExpiredResponse(const detail::PanelParts& parts, const http::Error& error);
// For a 403 in scope that the above rejected: asks the panel whether the session is alive.
// Concurrent callers share one confirmation.
async::Task<bool> _confirmAmbiguous403(detail::PanelParts* parts, http::Error error);

// A failure of the route itself: time limits, certificate, connection, or an unclassified
// failure whose cause is a socket, TLS or HTTP protocol error.
bool _isNetworkFailure(const http::Error& error);

}  // namespace client
