#pragma once
// The panel client as an object: the HTTP client every panel request goes through, with the
// route in use, the token, the offline flag, the route search and the end of a session. Its
// owner (the application context, or a test) builds it and hands it to those that use it; two
// clients alive side by side never touch each other's state.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/services/input_limits.h"
#include "client/services/purchase_flow.h"
#include "client/services/request.h"
#include "client/services/translate.h"
#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

class OfflineCache;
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
    // How the client's error texts turn their translation keys into texts; none: the key itself.
    Translate textLookup;
    // Whether a failed request goes through the session-expiry and reroute step (session_step.h)
    // before its caller sees it: the program's client does; without it failures pass unchanged.
    bool sessionHandling = false;
    // The bounds on its answers, on the route search's candidates, on the subscription download
    // and on the nodes it takes (from the panel, a subscription or the offline cache).
    InputLimits limits;
  };

  // `prefs` keeps the client's token and its cached route.
  explicit PanelClient(prefs::Store& prefs);
  PanelClient(prefs::Store& prefs, Settings settings);
  ~PanelClient();
  PanelClient(const PanelClient&) = delete;
  PanelClient& operator=(const PanelClient&) = delete;

  PanelState& state();
  ApiClient& api();
  // The store that keeps its token and cached route.
  prefs::Store& prefs();
  // The last subscription and node list of its sign-ins, kept in the same store; a logout of
  // this client ends the cache's session.
  OfflineCache& offlineCache();
  // Its orders' work that outlives their sheets, and the orders completed in this run.
  PurchaseFlow& purchases();

  // The bounds its owner gave it, for it and the helpers that work through it.
  const InputLimits& limits() const;
  // What the build configuration says under `key` (or what the owner gave in its place).
  std::optional<std::string> cfg(const std::string& key) const;
  // The text of a translation key, through the owner's lookup.
  std::string lookUpText(const std::string& key) const;
  // The text to show for a failure of one of this client's requests; `fallback` for anything
  // that is not a panel request error.
  std::string extractErrorMessage(std::exception_ptr error, const std::string& fallback);
  std::string extractErrorMessage(const std::exception& error, const std::string& fallback);
  // The sign-in token: the one held, else the stored one.
  async::Task<std::optional<std::string>> getAuthToken();
  async::Task<void> saveAuthToken(std::string token);
  // Forgets the token, in memory and on disk.
  async::Task<void> clearAuthToken();
  // The User-Agent of this client's requests: the build's prefix, the version and the system.
  async::Task<std::string> buildUserAgent();
  // Whether the stored token is still accepted; a panel that cannot be reached says unreachable.
  async::Task<LoginStatus> checkLoginStatus();

  // The route search of api_route.h on this client: forced, unforced unless offline, and the
  // restore of the cached route.
  async::Task<std::optional<std::string>> initApi();
  async::Task<bool> revalidateApiRoute();
  async::Task<bool> restoreApiRoute();
  // Starts a forced search that nobody waits for: it outlives the screen that asked for it and
  // ends with this client at the latest.
  void searchRouteInBackground();

  // Ends the session once per sign-in: the token moves to the session's previous token, then
  // logout runs and, whether it worked or not, the state's sessionExpiredHandler. Returns at once.
  void notifySessionExpired();
  // Clears the offline cache and the stored token, each whatever became of the other, and leaves
  // offline mode. Throws LogoutIncomplete when something stayed on disk; the next start removes
  // it (logout_leftovers.h).
  async::Task<void> logout();
  // Every request is refused until a forced route search finds a route (initApi).
  void enterOfflineMode();

 private:
  friend detail::PanelParts& detail::partsOf(PanelClient& client);
  std::unique_ptr<detail::PanelParts> _parts;
};

}  // namespace client
