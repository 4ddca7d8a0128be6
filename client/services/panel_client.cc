#include "client/services/panel_client.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "client/services/panel_client_internal.h"

namespace client {
namespace {

// Only pointers to the clients alive live here, the newest last; their owners keep them.
std::vector<PanelClient*>& alive() {
  static std::vector<PanelClient*> clients;
  return clients;
}

}  // namespace

PanelClient::PanelClient(prefs::Store& prefs, Settings settings)
    : _parts(std::make_unique<detail::PanelParts>(*this, prefs)) {
  _parts->config = std::move(settings.config);
  _parts->resolvers = settings.resolvers ? std::move(*settings.resolvers) : detail::configuredResolvers();
  alive().push_back(this);
}

PanelClient::~PanelClient() {
  // Its scopes stop first: what they run still reaches this client, never the one before it.
  _parts->session.scope.reset();
  _parts->route.scope.reset();
  std::erase(alive(), this);
}

PanelState& PanelClient::state() { return _parts->state; }

ApiClient& PanelClient::api() { return _parts->api; }

namespace detail {

PanelParts::PanelParts(PanelClient&, prefs::Store& prefs) : prefs(prefs), api(*this) {}

PanelParts& partsOf(PanelClient& client) { return *client._parts; }

PanelParts& inUse() {
  // Its owner builds one before anything asks the panel (main's context, or a test).
  if (alive().empty()) {
    std::fprintf(stderr, "no panel client alive\n");
    std::abort();
  }
  return partsOf(*alive().back());
}

}  // namespace detail
}  // namespace client
