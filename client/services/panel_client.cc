/*
 * Builds a panel client around one PanelParts object, which holds its state, limits, API client,
 * purchases and offline cache, and hands out references to them. Those references are valid only
 * while the client lives.
 */
#include "client/services/panel_client.h"

#include "client/services/panel_client_internal.h"
#include "client/services/session_step.h"

namespace client {

PanelClient::PanelClient(prefs::Store& prefs) : PanelClient(prefs, Settings{}) {}

PanelClient::PanelClient(prefs::Store& prefs, Settings settings)
    : _parts(std::make_unique<detail::PanelParts>(*this, prefs, settings.limits)) {
  _parts->config = std::move(settings.config);
  // Resolvers passed in the settings replace the configured ones entirely; the two are not merged.
  _parts->resolvers = settings.resolvers ? std::move(*settings.resolvers) : detail::configuredResolvers();
  _parts->textLookup = std::move(settings.textLookup);
  // Without session handling, errorStep is left as PanelParts set it up.
  if (settings.sessionHandling) _parts->errorStep = detail::sessionStep(_parts.get());
}

PanelClient::~PanelClient() {
  // Its scopes stop first: nothing they run outlives the parts it uses.
  _parts->purchases.stop();
  _parts->session.scope.reset();
  _parts->route.scope.reset();
}

PanelState& PanelClient::state() { return _parts->state; }

const InputLimits& PanelClient::limits() const { return _parts->limits; }

prefs::Store& PanelClient::prefs() { return _parts->prefs; }

PurchaseFlow& PanelClient::purchases() { return _parts->purchases; }

ApiClient& PanelClient::api() { return _parts->api; }

OfflineCache& PanelClient::offlineCache() { return _parts->offlineCache; }

namespace detail {

// The cache keeps a reference to state.currentAuthToken, not a copy, so its owner digest follows
// each sign-in and logout; the token must stay in place while the cache exists.
PanelParts::PanelParts(PanelClient& owner, prefs::Store& prefs, const InputLimits& limits)
    : owner(owner), prefs(prefs), limits(limits), api(*this),
      offlineCache(prefs, state.currentAuthToken, limits.maxNodes) {}

PanelParts& partsOf(PanelClient& client) { return *client._parts; }

// The step holds a plain pointer, so it must not be called once the parts are gone.
RequestErrorStep sessionStep(PanelParts* parts) {
  return [parts](http::Error& error) { return _onRequestError(parts, error); };
}

}  // namespace detail
}  // namespace client
