#pragma once
// The panel client as an object: the HTTP client every panel request goes through, with the
// route in use, the token, the offline flag, the route search and the end of a session. Its
// owner (the application context, or a test) builds it and hands it to those that use it. The
// free panel functions of request.h, api_route.h and session_state.h serve the paths that have
// no client handed to them yet; they act on the newest client still alive.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/services/request.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

class PanelClient;
namespace detail {
struct PanelParts;
PanelParts& partsOf(PanelClient& client);
}  // namespace detail

// Key and value pairs standing in for the build configuration.
using ConfigEntries = std::vector<std::pair<std::string, std::string>>;

class PanelClient {
 public:
  struct Settings {
    // What the client reads instead of the build configuration; a missing key reads as none.
    std::optional<ConfigEntries> config;
    // The DNS-over-HTTPS resolvers instead of the deployment's.
    std::optional<std::vector<std::string>> resolvers;
  };

  // The newest client alive is the one in use. `prefs` keeps its token and its cached route.
  explicit PanelClient(prefs::Store& prefs, Settings settings = {});
  ~PanelClient();
  PanelClient(const PanelClient&) = delete;
  PanelClient& operator=(const PanelClient&) = delete;

  PanelState& state();
  ApiClient& api();

  // What the build configuration says under `key` (or what the owner gave in its place).
  std::optional<std::string> cfg(const std::string& key) const;
  // The text to show for a failure of one of this client's requests; `fallback` for anything
  // that is not a panel request error.
  std::string extractErrorMessage(std::exception_ptr error, const std::string& fallback);
  std::string extractErrorMessage(const std::exception& error, const std::string& fallback);
  // The sign-in token: the one held, else the stored one.
  async::Task<std::optional<std::string>> getAuthToken();
  async::Task<void> saveAuthToken(std::string token);

  // The route search of api_route.h on this client: forced, unforced unless offline, and the
  // restore of the cached route.
  async::Task<std::optional<std::string>> initApi();
  async::Task<bool> revalidateApiRoute();
  async::Task<bool> restoreApiRoute();
  // Starts a forced search that nobody waits for: it outlives the screen that asked for it and
  // ends with this client at the latest.
  void searchRouteInBackground();

  // The log-out of session_state.h for this client's session.
  async::Task<void> logout();

 private:
  friend detail::PanelParts& detail::partsOf(PanelClient& client);
  std::unique_ptr<detail::PanelParts> _parts;
};

}  // namespace client
