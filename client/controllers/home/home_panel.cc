/*
 * Gives the home page its data and session calls by way of the panel object. API answers are
 * reduced to their data part before they are returned, node lists come from the subscription
 * helper, and snapshots go through the panel's offline cache. Nothing is caught here: what a call
 * throws reaches the caller, who can sort it with the two error predicates and turn it into text
 * with errorMessage. The offline flag and the snapshot owner are read from the panel at each call,
 * not kept.
 */
#include "client/controllers/home/home_panel.h"

#include "client/services/offline_cache.h"
#include "client/services/session_state.h"
#include "client/services/singbox/singbox_subscription.h"
#include "platform/json/bounded_json.h"

namespace client {

async::Task<std::optional<nlohmann::json>> PanelHomeServices::getSubscribe() {
  http::Response response = co_await _panel.api().get("user/getSubscribe");
  if (response.body.is_string()) {
    // Some panels send the JSON document as a JSON text.
    auto decoded = bounded_json::parse(response.body.get_ref<const std::string&>());
    // A text that does not parse leaves the body as it came. The replacement has to happen before
    // extractData, which would otherwise be given a string instead of the document.
    if (!decoded.is_discarded()) response.body = std::move(decoded);
  }
  co_return extractData(response);
}

async::Task<std::optional<nlohmann::json>> PanelHomeServices::fetchNotices() {
  http::Response response = co_await _panel.api().get("user/notice/fetch");
  co_return extractData(response);
}

async::Task<NodeList> PanelHomeServices::fetchNodes(std::string subscribeUrl, std::string uuid) {
  return SingboxSubscription::fetchNodes(_panel, std::move(subscribeUrl), std::move(uuid));
}

bool PanelHomeServices::offlineMode() const { return _panel.state().offlineMode; }
void PanelHomeServices::enterOfflineMode() { _panel.enterOfflineMode(); }
async::Task<std::optional<std::string>> PanelHomeServices::initApi() { return _panel.initApi(); }
async::Task<LoginStatus> PanelHomeServices::checkLoginStatus() { return _panel.checkLoginStatus(); }
void PanelHomeServices::notifySessionExpired() { _panel.notifySessionExpired(); }
// The client:: prefix is needed here and in the next method: without it the name would find the
// member itself, which would call itself without end.
bool PanelHomeServices::isSessionExpiredError(std::exception_ptr error) { return client::isSessionExpiredError(error); }
bool PanelHomeServices::isServerUnreachable(std::exception_ptr error) { return client::isServerUnreachable(error); }

std::string PanelHomeServices::errorMessage(std::exception_ptr error, const std::string& fallback) {
  return _panel.extractErrorMessage(error, fallback);
}

// Asks for the snapshot of the account current at the call. None stored is an ordinary outcome and
// gives nullopt.
async::Task<std::optional<HomeSnapshot>> PanelHomeServices::loadSnapshot() {
  OfflineCache& cache = _panel.offlineCache();
  auto snapshot = co_await cache.load(cache.currentOwner().account);
  if (!snapshot) co_return std::nullopt;
  co_return HomeSnapshot{std::move(snapshot->subscribe), std::move(snapshot->nodes), snapshot->savedAt};
}

SnapshotOwner PanelHomeServices::snapshotOwner() { return _panel.offlineCache().currentOwner(); }

// The owner is an argument, not looked up here: a caller can take it from snapshotOwner before a
// long fetch, and a change of account meanwhile does not alter whose data this is saved as.
async::Task<void> PanelHomeServices::saveSnapshot(NodeList nodes, nlohmann::json subscribe, SnapshotOwner owner) {
  return _panel.offlineCache().save(std::move(nodes), std::move(subscribe), std::move(owner));
}

async::Task<void> PanelHomeServices::clearSnapshot() { return _panel.offlineCache().clear(); }

std::string PanelHomeServices::formatSavedTime(HomePageState::SavedTime time) { return OfflineCache::formatTime(time); }

async::Task<std::optional<IpLocation>> PanelHomeServices::fetchIpLocation(int port) {
  return _ipLocation.fetch(port);
}

// The check runs in the page's own scope, which ends with the page: it needs no other context.
async::Task<void> PanelHomeServices::checkForUpdate(std::string token) {
  return _updates.check(_panel, [] { return true; }, std::move(token));
}

}  // namespace client
