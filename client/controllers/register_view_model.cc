/*
 * Runs the two actions of the registration screen: sending an e-mail code, and registering with a
 * sign-in right after. Both build the address through _buildEmail, so the same field text and
 * domain give the same address for the code and the account. The site configuration is read anew
 * at each check, not copied into the model. The loading flag is raised once a form passes its
 * checks, and while it is up further registrations are dropped.
 */
#include "client/controllers/register_view_model.h"

#include <exception>

#include "client/config.h"
#include "client/controllers/panel_auth.h"
#include "client/services/app_logger.h"
#include "client/services/panel_client.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/attempt.h"

namespace client {
namespace {

// Site-configuration switches count only as the number 1; the text "1" does not.
bool siteSwitchOn(const char* key) {
  const auto& site = remoteConfig();
  if (!site.is_object()) return false;
  auto it = site.find(key);
  // The type is tested first, so the boolean true does not count, while 1.0 does because JSON
  // numbers compare by value.
  return it != site.end() && it->is_number() && *it == 1;
}

}  // namespace

RegisterViewModel::RegisterViewModel(PanelClient& panel, Translate translate, Toasts toasts, Actions actions)
    : _panel(panel), _translate(std::move(translate)), _toasts(toasts), _actions(std::move(actions)) {
  appLogger.i("[Auth] site config: " + remoteConfig().dump());
}

bool RegisterViewModel::emailVerifyRequired() const { return siteSwitchOn("is_email_verify"); }

bool RegisterViewModel::_isInviteForced() const { return siteSwitchOn("is_invite_force"); }

// An empty result, whether the list is missing, of another type or without any text, means that
// the address field holds a full address.
std::vector<std::string> RegisterViewModel::_emailSuffixes() const {
  std::vector<std::string> suffixes;
  const auto& site = remoteConfig();
  if (!site.is_object()) return suffixes;
  auto it = site.find("email_whitelist_suffix");
  if (it == site.end() || !it->is_array()) return suffixes;
  for (const auto& item : *it) {
    if (item.is_string()) suffixes.push_back(item.get<std::string>());
  }
  return suffixes;
}

std::optional<std::string> RegisterViewModel::suffixInUse() const {
  auto suffixes = _emailSuffixes();
  // The list is asked before the pick: without a list an earlier pick is ignored, so no domain is
  // added to an address that already has one.
  if (suffixes.empty()) return std::nullopt;
  if (chosenSuffix.value()) return chosenSuffix.value();
  return suffixes.front();
}

void RegisterViewModel::chooseSuffix(std::string suffix) { chosenSuffix.set(std::move(suffix)); }

std::string RegisterViewModel::_buildEmail(const std::string& field) const {
  // Blanks are cut before the domain is joined, so that none ends up in front of the "@". The
  // list's entries have to come without an "@" of their own, since it is added here.
  std::string address(trimText(field));
  if (auto suffix = suffixInUse()) address += "@" + *suffix;
  return address;
}

void RegisterViewModel::submit(RegisterForm form) {
  // Spares a task for a repeated tap. runRegister tests the flag again because handleRegister
  // reaches it without passing through here.
  if (loading.value()) return;
  _scope.spawn(handleRegister(std::move(form)), "[Auth] register");
}

async::Task<void> RegisterViewModel::handleRegister(RegisterForm form) {
  return runRegister(this, std::move(form));
}

void RegisterViewModel::sendCode(std::string emailField) {
  _scope.spawn(_sendCode(std::move(emailField)), "[Auth] send code");
}

async::Task<void> RegisterViewModel::_sendCode(std::string emailField) {
  return runSendCode(this, std::move(emailField));
}

async::Task<void> RegisterViewModel::runRegister(RegisterViewModel* self, RegisterForm form) {
  if (self->loading.value()) co_return;
  // The address, the codes and the switch are taken once, before anything suspends, so the checks
  // and the request agree even if the configuration or the picked domain changes meanwhile.
  const std::string email = self->_buildEmail(form.email);
  const std::string code(trimText(form.code));
  const std::string inviteCode(trimText(form.inviteCode));
  const bool codeRequired = self->emailVerifyRequired();

  const char* problem = nullptr;
  // Tests the typed field and not the built address: with a domain list, an empty user name would
  // still give "@" and the domain, which is not empty. The first problem found is the only one
  // reported, so a missing code hides a password mismatch.
  if (trimText(form.email).empty() || form.password.empty()) problem = "auth.fill_all_fields";
  else if (codeRequired && code.empty()) problem = "auth.code_hint";
  else if (form.password != form.confirmation) problem = "auth.password_mismatch";
  else if (self->_isInviteForced() && inviteCode.empty()) problem = "auth.invite_code_required";
  if (problem) {
    self->_toasts.error(self->_translate(problem));
    co_return;
  }

  // Nothing suspends between the check at the top and this line, so two calls on the same thread
  // cannot both get past it.
  self->loading.set(true);
  nlohmann::json body = nlohmann::json::object();
  body["email"] = email;
  body["password"] = form.password;
  // The e-mail code is sent only when it is required, even if one was typed; an invite code is
  // sent whenever there is one, mandatory or not.
  if (codeRequired) body["email_code"] = code;
  if (!inviteCode.empty()) body["invite_code"] = inviteCode;

  auto registered = co_await async::attempt(self->_panel.api().post("passport/auth/register", std::move(body)));
  if (!registered) {
    appLogger.e("[Auth] register failed: " + failureText(registered.failure()));
    // Lowered on this path alone, so that the user can correct the form and submit again. After a
    // registration it stays up, since a second request would repeat the sign-up.
    self->loading.set(false);
    self->_toasts.error(self->_panel.extractErrorMessage(registered.failure(), self->_translate("auth.register_retry")));
    co_return;
  }

  // The account exists; sign in with it right away (the route is known by now).
  async::Outcome<void> signedIn = co_await async::attempt(signIn(self->_panel, email, form.password));
  if (signedIn) {
    self->_actions.openDashboard();
    co_return;
  }
  appLogger.e("[Auth] auto-login after register failed: " + failureText(signedIn.failure()));
  // Still a success: the user signs in on the sign-in screen. Stays loading; the screen closes.
  self->_toasts.success(self->_translate("auth.register_success"));
  self->_actions.close();
}

async::Task<void> RegisterViewModel::runSendCode(RegisterViewModel* self, std::string emailField) {
  // The typed field is tested for the same reason as in runRegister: the built address may hold a
  // domain without a user name.
  if (trimText(emailField).empty()) {
    self->_toasts.error(self->_translate("auth.email_first"));
    co_return;
  }
  bool sent = co_await sendEmailCode(self->_panel, self->_buildEmail(emailField), self->_translate, self->_toasts);
  // The cooldown starts only after a successful send, so a failed one can be repeated at once.
  if (sent) self->cooldown.start();
}

}  // namespace client
