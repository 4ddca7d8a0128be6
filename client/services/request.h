#pragma once
// The panel API client: the one HTTP client every panel request goes through. Callers give a
// path relative to the API prefix ("user/getSubscribe"); the pipeline refuses requests while
// offline, finds a route when none is active, adds the User-Agent and the token, and encrypts
// bodies when the build asks for it.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/async/task.h"
#include "platform/http/client.h"
#include "platform/http/error.h"

namespace client {

namespace detail {
struct PanelParts;
}

// A panel request that did not succeed; what callers catch.
using ApiRequestError = http::Error;

enum class LoginStatus { loggedIn, loggedOut, unreachable };
// "LoginStatus.loggedIn" and so on.
std::string toString(LoginStatus status);

// Request options the pipeline and the session-expiry logic pass along with a request.
inline constexpr const char* kOptionRoute = "orvane.route";
inline constexpr const char* kOptionRerouted = "orvane.rerouted";
inline constexpr const char* kOptionSessionExpired = "orvane.session_expired";
inline constexpr const char* kOptionSkipSessionCheck = "orvane.skip_session_check";

// What the panel client keeps for as long as it lives (panel_client.h).
struct PanelState {
  std::optional<std::string> activeApiBase;  // no trailing slash
  bool offlineMode = false;
  std::optional<std::string> currentAuthToken;
  std::optional<std::string> cachedUserAgent;
  std::function<void()> sessionExpiredHandler;
  // Owned by the session-expiry logic; saveAuthToken re-arms it.
  bool sessionExpiryNotified = false;
};

using Query = std::vector<std::pair<std::string, std::string>>;

struct RequestExtras {
  http::Headers headers;
  http::Options options;
};

class ApiClient {
 public:
  explicit ApiClient(detail::PanelParts& parts) : _parts(&parts) {}

  // A path may carry its own query ("user/invite/details?current=1").
  async::Task<http::Response> get(std::string path, Query query = {}, RequestExtras extras = {});
  // The body is a JSON value; a JSON text value is sent as that text.
  async::Task<http::Response> post(std::string path, std::optional<nlohmann::json> body = std::nullopt,
                                   RequestExtras extras = {});
  // Any method: the request's path is relative to the API prefix like the two above.
  async::Task<http::Response> send(http::Request request);

  // The HTTP client underneath (built at first use): for a failure step that re-sends.
  http::Client& http();

 private:
  detail::PanelParts* _parts;
};
// A failure step after body decoding (session expiry and rerouting): may answer in the
// failure's place.
using RequestErrorStep = std::function<async::Task<std::optional<http::Response>>(http::Error&)>;

// The "data" member of a JSON-object answer, else none.
std::optional<nlohmann::json> extractData(const http::Response& response);

}  // namespace client
