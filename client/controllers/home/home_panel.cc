#include "client/controllers/home/home_panel.h"

#include <stdexcept>

#include "client/services/api_route.h"
#include "client/services/app_logger.h"
#include "platform/http/error.h"

namespace client {

async::Task<std::optional<nlohmann::json>> PanelHomeServices::getSubscribe() {
  http::Response response = co_await apiClient().get("user/getSubscribe");
  if (response.body.is_string()) {
    // Some panels send the JSON document as a JSON text.
    auto decoded = nlohmann::json::parse(response.body.get<std::string>(), nullptr, false);
    if (!decoded.is_discarded()) response.body = std::move(decoded);
  }
  co_return extractData(response);
}

async::Task<NodeList> PanelHomeServices::fetchNodes(std::string subscribeUrl, std::string uuid) {
  throw std::runtime_error("node sources are not available in this build");
  co_return NodeList{};
}

bool PanelHomeServices::offlineMode() const { return panelState().offlineMode; }

void PanelHomeServices::enterOfflineMode() {
  if (!panelState().offlineMode) appLogger.w("[API] entering offline mode");
  panelState().offlineMode = true;
}

async::Task<std::optional<std::string>> PanelHomeServices::initApi() { return client::initApi(); }

async::Task<LoginStatus> PanelHomeServices::checkLoginStatus() { return client::checkLoginStatus(); }

void PanelHomeServices::notifySessionExpired() {
  if (panelState().sessionExpiredHandler) panelState().sessionExpiredHandler();
}

bool PanelHomeServices::isSessionExpiredError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const http::Error& e) {
    return e.request.options.count(kOptionSessionExpired) > 0;
  } catch (...) {
    return false;
  }
}

bool PanelHomeServices::isServerUnreachable(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const http::Error& e) {
    if (e.response) return e.response->status >= 500;
    return e.kind != http::ErrorKind::badResponse && e.kind != http::ErrorKind::cancel;
  } catch (...) {
    return false;
  }
}

std::string PanelHomeServices::errorMessage(std::exception_ptr error, const std::string& fallback) {
  return extractErrorMessage(error, fallback);
}

async::Task<std::optional<HomeSnapshot>> PanelHomeServices::loadSnapshot() { co_return std::nullopt; }
async::Task<void> PanelHomeServices::saveSnapshot(NodeList nodes, nlohmann::json subscribe) { co_return; }
async::Task<void> PanelHomeServices::clearSnapshot() { co_return; }
std::string PanelHomeServices::formatSavedTime(HomePageState::SavedTime time) { return std::string(); }
async::Task<std::optional<HomeLocation>> PanelHomeServices::fetchIpLocation(int port) { co_return std::nullopt; }
void PanelHomeServices::checkForUpdate(std::string token) {}

}  // namespace client
