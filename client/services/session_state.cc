#include "client/services/session_state.h"

#include "client/services/app_logger.h"
#include "client/services/logout_leftovers.h"
#include "client/services/offline_cache.h"
#include "client/services/panel_client_internal.h"
#include "client/services/request.h"
#include "client/services/session_step.h"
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

// The handler runs whether logout worked or not: the screens must go back to sign-in either way.
async::Task<void> endSession() {
  std::string failure;
  try {
    auto leaving = logout();
    co_await std::move(leaving);
  } catch (const async::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) appLogger.w("[API] logout after session expiry failed: " + failure);
  if (auto handler = panelState().sessionExpiredHandler) handler();
}

}  // namespace

SessionState& sessionState() { return detail::inUse().session; }

void notifySessionExpired() {
  auto& panel = panelState();
  if (panel.sessionExpiryNotified) return;
  panel.sessionExpiryNotified = true;
  appLogger.w("[API] session expired");
  // Both before returning, so that concurrent failures that resume after us do not notify again.
  sessionState().previousAuthToken = panel.currentAuthToken;
  panel.currentAuthToken.reset();
  sessionState().scope->spawn(endSession(), "session end");
}

namespace {

async::Task<void> logoutOf(PanelState* state, prefs::Store* prefs) {
  // Whatever stays on disk: one failed removal must not keep the others from running, and
  // the next start must not open the dashboard with a token the user logged out of.
  state->currentAuthToken.reset();
  // Before the clear is queued: a snapshot save of this session still under way is dropped.
  OfflineCache::endSession();
  const bool complete = co_await removeSignedInData(*prefs);
  state->offlineMode = false;
  if (!complete) {
    markLogoutLeftovers();
    throw LogoutIncomplete("some signed-in data could not be removed from disk");
  }
}

}  // namespace

async::Task<void> logout() { return logoutOf(&panelState(), &detail::inUse().prefs); }

async::Task<void> PanelClient::logout() { return logoutOf(&state(), &_parts->prefs); }

void enterOfflineMode() {
  panelState().offlineMode = true;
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

void installSessionHandling() {
  setRequestErrorStep([](http::Error& error) { return _onRequestError(error); });
}

}  // namespace client
