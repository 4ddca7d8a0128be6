#include "client/services/session_step.h"

#include <libsoup/soup.h>

#include "client/services/api_route.h"
#include "client/services/app_logger.h"
#include "client/services/panel_client_internal.h"
#include "client/services/request.h"
#include "client/services/session_state.h"
#include "platform/async/cancel.h"
#include "platform/async/gio.h"
#include "platform/glib/handles.h"

namespace client {

using detail::_bodyAsMap;
using detail::_probe;

namespace {

// The caller's path without its query: query parameters may carry a token.
std::string pathOf(const http::Request& request) { return request.path.substr(0, request.path.find('?')); }

std::string routeOf(const http::Request& request) {
  const auto it = request.options.find(kOptionRoute);
  return it != request.options.end() && it->second.is_string() ? it->second.get<std::string>() : std::string();
}

std::string upperMethod(std::string text) {
  for (auto& c : text) c = g_ascii_toupper(c);
  return text;
}

// How a confirmation request ended, for its log line: the status, or the kind without one.
std::string outcomeOf(const http::Error& error) {
  return error.response ? std::to_string(error.response->status) : std::string(http::kindName(error.kind));
}

// How libsoup and GIO report a broken socket, a TLS failure or a broken HTTP exchange.
bool isTransportCause(const std::exception_ptr& cause) {
  if (!cause) return false;
  try {
    std::rethrow_exception(cause);
  } catch (const async::GioError& e) {
    if (e.domain == G_IO_ERROR) return e.code != G_IO_ERROR_CANCELLED;
    return e.domain == G_RESOLVER_ERROR || e.domain == G_TLS_ERROR || e.domain == SOUP_SESSION_ERROR;
  } catch (...) {
    return false;
  }
}

// Scheme, host and port of a URL, and its path, as libsoup reads HTTP URLs (default ports and
// letter case normalised), or none.
struct Place {
  std::string origin;
  std::string path;
};
std::optional<Place> placeOf(const std::string& url) {
  const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);
  GUri* parsed = g_uri_parse(url.c_str(), flags, nullptr);
  if (!parsed) return std::nullopt;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  Place place;
  if (scheme && host) {
    glib::Chars lowerHost(g_ascii_strdown(host, -1));
    place.origin = std::string(scheme) + "://" + lowerHost.get() + ":" + std::to_string(g_uri_get_port(parsed));
    place.path = g_uri_get_path(parsed);
  }
  g_uri_unref(parsed);
  if (place.origin.empty()) return std::nullopt;
  return place;
}

// Whether an answer came from the panel's own API route: redirects the transport followed may
// end on another host, or elsewhere on the same one, whose refusal says nothing about the token.
bool answeredByRoute(const http::Error& error) {
  const std::string& answered = error.response->url;
  if (answered.empty()) return true;  // not known to have moved
  const auto route = placeOf(error.request.baseUrl);
  const auto at = placeOf(answered);
  if (!route || !at) return false;
  std::string prefix = route->path;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return at->origin == route->origin && at->path.rfind(prefix, 0) == 0;
}

RequestExtras skippingSessionCheck() {
  RequestExtras extras;
  extras.options[kOptionSkipSessionCheck] = true;
  return extras;
}

// Asks the panel whether the session is alive: only when the site configuration answers does
// a failing "user/info" say something about the token.
async::Task<bool> confirmSession(detail::PanelParts* parts, std::string path, std::uint64_t id) {
  struct Done {
    SessionState& state;
    std::uint64_t id;
    ~Done() {
      if (state.checkGeneration == id) state.pendingSessionCheck.reset();
    }
  } done{parts->session, id};
  appLogger.w("[API] " + path + " got 403 without JSON body, confirming session");
  try {
    auto asking = parts->api.get("guest/comm/config", Query(), skippingSessionCheck());
    (void)co_await std::move(asking);
  } catch (const http::Error& e) {
    appLogger.w("[API] session confirm skipped: guest/comm/config → " + outcomeOf(e));
    co_return false;
  }
  try {
    auto asking = parts->api.get("user/info", Query(), skippingSessionCheck());
    (void)co_await std::move(asking);
  } catch (const http::Error& e) {
    const int status = e.response ? e.response->status : 0;
    const bool expired = status == 401 || status == 403;
    appLogger.w("[API] session confirm: user/info → " + outcomeOf(e) + ", expired=" + (expired ? "true" : "false"));
    co_return expired;
  }
  appLogger.i("[API] session confirmed alive, that 403 was not auth-related");
  co_return false;
}

async::Task<void> searchInBackground(detail::PanelParts* parts) {
  auto searching = _probe(parts, false);
  (void)co_await std::move(searching);
}

// Built outside the coroutine that sends it: the caller's request as it was before any step
// changed it, so that its body is encrypted once, by the retry's own steps.
http::Request retryOf(const http::Error& error) {
  http::Request retry = error.original;
  retry.options[kOptionRerouted] = true;
  return retry;
}

}  // namespace

bool _inSessionScope(const detail::PanelParts& parts, const http::Error& error) {
  if (!error.response) return false;
  const int status = error.response->status;
  if (status != 401 && status != 403) return false;
  if (error.request.option(kOptionSkipSessionCheck)) return false;
  if (error.request.path.rfind("user/", 0) != 0) return false;
  if (!answeredByRoute(error)) return false;
  const auto sent = error.request.headers.get("Authorization");
  if (!sent) return false;
  return sent == parts.state.currentAuthToken || sent == parts.session.previousAuthToken;
}

bool _isSessionExpiredResponse(const detail::PanelParts& parts, const http::Error& error) {
  return _inSessionScope(parts, error) && (error.response->status == 401 || _bodyAsMap(error.response->body).has_value());
}

async::Task<bool> _confirmAmbiguous403(detail::PanelParts* parts, http::Error error) {
  if (!error.response || error.response->status != 403 || !_inSessionScope(*parts, error)) co_return false;
  if (parts->state.sessionExpiryNotified) co_return true;
  auto& state = parts->session;
  if (!state.pendingSessionCheck) {
    const std::uint64_t id = ++state.checkGeneration;
    auto shared = state.scope->start(confirmSession(parts, pathOf(error.request), id));
    // A confirmation that ended at once (refused offline) is not left behind as running.
    if (!shared.done()) state.pendingSessionCheck = shared;
    auto joined = shared.join();
    co_return co_await std::move(joined);
  }
  auto running = *state.pendingSessionCheck;
  auto joined = running.join();
  co_return co_await std::move(joined);
}

bool _isNetworkFailure(const http::Error& error) {
  switch (error.kind) {
    case http::ErrorKind::connectionTimeout:
    case http::ErrorKind::sendTimeout:
    case http::ErrorKind::receiveTimeout:
    case http::ErrorKind::badCertificate:
    case http::ErrorKind::connectionError:
      return true;
    case http::ErrorKind::badResponse:
    case http::ErrorKind::cancel:
      return false;
    case http::ErrorKind::unknown:
      return isTransportCause(error.cause);
  }
  return false;
}

async::Task<std::optional<http::Response>> _onRequestError(detail::PanelParts* parts, http::Error& error) {
  bool expired = _isSessionExpiredResponse(*parts, error);
  if (!expired) {
    auto confirming = _confirmAmbiguous403(parts, error);
    expired = co_await std::move(confirming);
  }
  auto& panel = parts->state;
  if (expired) {
    error.request.options[kOptionSessionExpired] = true;
    const auto sent = error.request.headers.get("Authorization");
    if (sent && sent == panel.currentAuthToken) detail::notifySessionExpired(*parts);
    co_return std::nullopt;
  }

  if (!_isNetworkFailure(error)) co_return std::nullopt;
  if (panel.offlineMode || error.request.option(kOptionRerouted)) co_return std::nullopt;
  const std::string route = routeOf(error.request);
  const std::string path = pathOf(error.request);
  appLogger.w("[API] " + error.request.method + " " + path + " failed on " + route + " (" +
              http::kindName(error.kind) + ")");

  if (upperMethod(error.request.method) != "GET") {
    // Never sent twice; the next request may find a better route.
    if (panel.activeApiBase == route) parts->session.scope->spawn(searchInBackground(parts), "route search");
    co_return std::nullopt;
  }
  if (panel.activeApiBase == route) {
    auto searching = _probe(parts, false);
    const auto found = co_await std::move(searching);
    if (!found) co_return std::nullopt;
  }
  if (panel.offlineMode) co_return std::nullopt;
  error.request.options[kOptionRerouted] = true;
  appLogger.i("[API] retrying " + path + " on " + panel.activeApiBase.value_or(""));
  std::optional<http::Error> second;
  try {
    auto resending = parts->api.send(retryOf(error));
    co_return co_await std::move(resending);
  } catch (const http::Error& e) {
    second = e;
  }
  // The retry's own failure step has run already; its failure is the one the caller gets.
  error = std::move(*second);
  co_return std::nullopt;
}

}  // namespace client
