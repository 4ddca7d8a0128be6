/*
 * Checks what the user typed, sends the password reset or the request for a mailed code to the
 * panel, and reports the outcome as a toast. Both public entry points spawn a coroutine on the
 * view model's scope, so they return without waiting for the panel. The loading flag keeps resets
 * from overlapping, while sending a code neither reads nor sets it.
 */
#include "client/controllers/forgot_password_view_model.h"

#include <exception>

#include "client/controllers/panel_auth.h"
#include "client/services/app_logger.h"
#include "client/services/panel_client.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/attempt.h"

namespace client {

ForgotPasswordViewModel::ForgotPasswordViewModel(PanelClient& panel, Translate translate, Toasts toasts, Close close)
    : _panel(panel), _translate(std::move(translate)), _toasts(toasts), _close(std::move(close)) {}

void ForgotPasswordViewModel::_showMessage(const std::string& text, bool success) {
  if (success) _toasts.success(text);
  else _toasts.error(text);
}

void ForgotPasswordViewModel::submit(ResetForm form) {
  // Drops a second tap early; runReset checks again because _handleReset can also be awaited
  // directly.
  if (loading.value()) return;
  _scope.spawn(_handleReset(std::move(form)), "[Auth] reset password");
}

async::Task<void> ForgotPasswordViewModel::_handleReset(ResetForm form) {
  return runReset(this, std::move(form));
}

void ForgotPasswordViewModel::sendCode(std::string emailField) {
  _scope.spawn(_sendCode(std::move(emailField)), "[Auth] send code");
}

async::Task<void> ForgotPasswordViewModel::_sendCode(std::string emailField) {
  return runSendCode(this, std::move(emailField));
}

// The form is taken by value so that the coroutine's frame owns it across the wait for the panel.
// No co_await lies between the loading check and setting the flag.
async::Task<void> ForgotPasswordViewModel::runReset(ForgotPasswordViewModel* self, ResetForm form) {
  if (self->loading.value()) co_return;
  const std::string email(trimText(form.email));
  const std::string code(trimText(form.code));
  if (email.empty() || code.empty() || form.password.empty()) {
    self->_showMessage(self->_translate("auth.fill_all_fields"));
    co_return;
  }
  // Compared as typed: a trailing blank is a different password.
  if (form.password != form.confirmation) {
    self->_showMessage(self->_translate("auth.password_mismatch"));
    co_return;
  }

  self->loading.set(true);
  nlohmann::json body = nlohmann::json::object();
  body["email"] = email;
  body["password"] = form.password;
  body["email_code"] = code;
  // The attempt turns a thrown failure into a result, so that the flag can be cleared below.
  auto reset = co_await async::attempt(self->_panel.api().post("passport/auth/forget", std::move(body)));
  if (reset) {
    // Stays loading: the screen closes.
    self->_showMessage(self->_translate("auth.password_reset_ok"), true);
    self->_close();
    co_return;
  }
  appLogger.e("[Auth] reset password failed: " + failureText(reset.failure()));
  // Cleared only on failure, so the form can be submitted again.
  self->loading.set(false);
  self->_showMessage(self->_panel.extractErrorMessage(reset.failure(), self->_translate("auth.reset_retry")));
}

async::Task<void> ForgotPasswordViewModel::runSendCode(ForgotPasswordViewModel* self, std::string emailField) {
  const std::string email(trimText(emailField));
  if (email.empty()) {
    self->_showMessage(self->_translate("auth.email_first"));
    co_return;
  }
  bool sent = co_await sendEmailCode(self->_panel, email, self->_translate, self->_toasts);
  // A failed send leaves the cooldown unstarted, so it does not hold up another try.
  if (sent) self->cooldown.start();
}

}  // namespace client
