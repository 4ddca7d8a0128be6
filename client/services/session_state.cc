#include "client/services/session_state.h"

#include "client/services/app_logger.h"
#include "client/services/logout_leftovers.h"
#include "client/services/offline_cache.h"
#include "client/services/panel_client_internal.h"
#include "client/services/request.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/cancel.h"

namespace client {

using detail::_bodyAsMap;

namespace {

template <class Test>
bool judge(std::exception_ptr error, Test test) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return test(e);
  } catch (...) {
    return false;
  }
}

// Stock panels answer business failures (no plan, an unknown user, a refused order) with a 500
// and their JSON message: that is the panel speaking, not an outage. A gateway's page, an empty
// or any other body stays an outage.
bool carriesPanelMessage(const http::Response& response) {
  const auto map = _bodyAsMap(response.body);
  if (!map) return false;
  const auto message = map->find("message");
  return message != map->end() && message->is_string() && !trimText(message->get_ref<const std::string&>()).empty();
}

async::Task<void> logoutOf(detail::PanelParts* parts) {
  // Whatever stays on disk: one failed removal must not keep the others from running, and
  // the next start must not open the dashboard with a token the user logged out of.
  auto& state = parts->state;
  state.currentAuthToken.reset();
  // Before the clear is queued: a snapshot save of this session still under way is dropped.
  parts->offlineCache.endSession();
  const bool complete = co_await removeSignedInData(parts->owner);
  state.offlineMode = false;
  if (!complete) {
    markLogoutLeftovers();
    throw LogoutIncomplete("some signed-in data could not be removed from disk");
  }
}

// The handler runs whether logout worked or not: the screens must go back to sign-in either way.
async::Task<void> endSession(detail::PanelParts* parts) {
  std::string failure;
  try {
    auto leaving = logoutOf(parts);
    co_await std::move(leaving);
  } catch (const async::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) appLogger.w("[API] logout after session expiry failed: " + failure);
  if (auto handler = parts->state.sessionExpiredHandler) handler();
}

}  // namespace

void detail::notifySessionExpired(PanelParts& parts) {
  auto& panel = parts.state;
  if (panel.sessionExpiryNotified) return;
  panel.sessionExpiryNotified = true;
  appLogger.w("[API] session expired");
  // Both before returning, so that concurrent failures that resume after us do not notify again.
  parts.session.previousAuthToken = panel.currentAuthToken;
  panel.currentAuthToken.reset();
  parts.session.scope->spawn(endSession(&parts), "session end");
}

void PanelClient::notifySessionExpired() { detail::notifySessionExpired(*_parts); }

async::Task<void> PanelClient::logout() { return logoutOf(_parts.get()); }

void PanelClient::enterOfflineMode() {
  _parts->state.offlineMode = true;
  appLogger.i("[API] entered offline mode");
}

bool isServerUnreachable(const std::exception& error) {
  const auto* failure = dynamic_cast<const ApiRequestError*>(&error);
  if (!failure) return false;
  if (failure->response) return failure->response->status >= 500 && !carriesPanelMessage(*failure->response);
  return _isNetworkFailure(*failure);
}

bool isServerUnreachable(std::exception_ptr error) {
  return judge(error, [](const std::exception& e) { return isServerUnreachable(e); });
}

bool isSessionExpiredError(const std::exception& error) {
  const auto* failure = dynamic_cast<const ApiRequestError*>(&error);
  return failure && failure->request.option(kOptionSessionExpired);
}

bool isSessionExpiredError(std::exception_ptr error) {
  return judge(error, [](const std::exception& e) { return isSessionExpiredError(e); });
}

}  // namespace client
