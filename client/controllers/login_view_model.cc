/*
 * Carries a sign-in from the two field texts to either the dashboard or an error toast. The button
 * enters at submit, which spawns the work on the scope, while handleLogin hands the same work to a
 * caller that awaits it. Both meet in run and share the loading flag, set once the fields pass and
 * cleared again on each failure path.
 */
#include "client/controllers/login_view_model.h"

#include <exception>

#include "client/controllers/panel_auth.h"
#include "client/services/app_logger.h"
#include "client/services/panel_client.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/attempt.h"

namespace client {

LoginViewModel::LoginViewModel(PanelClient& panel, Translate translate, Toasts toasts, OpenDashboard openDashboard)
    : _panel(panel), _translate(std::move(translate)), _toasts(toasts), _openDashboard(std::move(openDashboard)) {}

void LoginViewModel::submit(std::string email, std::string password) {
  if (loading.value()) return;
  _scope.spawn(handleLogin(std::move(email), std::move(password)), "[Auth] login");
}

async::Task<void> LoginViewModel::handleLogin(std::string email, std::string password) {
  return run(this, std::move(email), std::move(password));
}

async::Task<void> LoginViewModel::run(LoginViewModel* self, std::string emailField, std::string password) {
  // Checked here as well because handleLogin arrives without submit's check. Nothing suspends
  // between this test and the set below, so a second run cannot slip in between them.
  if (self->loading.value()) co_return;
  std::string email(trimText(emailField));
  // An address of spaces only is trimmed to empty and refused, while a password of spaces counts
  // as typed.
  if (email.empty() || password.empty()) {
    self->_toasts.error(self->_translate("auth.enter_email_password"));
    co_return;
  }
  self->loading.set(true);
  appLogger.i("[Auth] signing in");

  PanelClient& panel = self->_panel;
  if (!panel.state().activeApiBase || panel.state().offlineMode) {
    auto base = co_await panel.initApi();
    if (!base) {
      self->loading.set(false);
      self->_toasts.error(self->_translate("app.server_unreachable"));
      co_return;
    }
  }

  async::Outcome<void> signedIn = co_await async::attempt(signIn(panel, email, password));
  if (signedIn) {
    // Stays loading: the screen is replaced.
    self->_openDashboard();
    co_return;
  }
  const std::exception_ptr& failure = signedIn.failure();

  appLogger.e("[Auth] login failed: " + failureText(failure));
  self->loading.set(false);
  if (isLocalWriteFailure(failure)) {
    // The panel answered; it is this computer that could not keep the token.
    self->_toasts.error(self->_translate("common.local_write_failed"));
    co_return;
  }
  // The empty fallback makes a failure without a panel message recognisable below.
  std::string message = panel.extractErrorMessage(failure, "");
  if (message.empty()) {
    // Nothing the user can act on came back: the route may have gone, look for another one.
    panel.searchRouteInBackground();
    message = self->_translate("app.server_unreachable");
  }
  self->_toasts.error(message);
}

}  // namespace client
