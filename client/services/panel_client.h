#pragma once
// The panel client as an object: the HTTP client every panel request goes through, with the
// route in use, the token, the offline flag, the route search and the end of a session. Its
// owner (the application context, or a test) builds it; the panel functions of request.h,
// api_route.h and session_state.h act on the one in use, which is the newest still alive.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/services/request.h"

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

  // The newest client alive is the one in use.
  explicit PanelClient(Settings settings = {});
  ~PanelClient();
  PanelClient(const PanelClient&) = delete;
  PanelClient& operator=(const PanelClient&) = delete;

  PanelState& state();
  ApiClient& api();

 private:
  friend detail::PanelParts& detail::partsOf(PanelClient& client);
  std::unique_ptr<detail::PanelParts> _parts;
};

}  // namespace client
