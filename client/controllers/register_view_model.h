#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/controllers/code_cooldown.h"
#include "client/services/app_toast.h"
#include "client/services/observable.h"
#include "client/services/translate.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

// What the registration form holds, as typed.
struct RegisterForm {
  std::string email;  // the user name alone when the panel restricts the domains
  std::string code;
  std::string password;
  std::string confirmation;
  std::string inviteCode;
};

// The logic of the registration screen. It follows the panel's site configuration, read each
// time it is needed: an e-mail code may be required, the invite code may be mandatory, and a
// list of allowed domains turns the address field into a user name and a domain choice. After
// a registration it signs in with the same credentials.
class RegisterViewModel {
 public:
  struct Actions {
    // Opens the dashboard as the only screen.
    std::function<void()> openDashboard;
    // Closes the registration screen (back to sign-in).
    std::function<void()> close;
  };

  RegisterViewModel(PanelClient& panel, Translate translate, Toasts toasts, Actions actions);

  bool emailVerifyRequired() const;
  bool _isInviteForced() const;
  std::vector<std::string> _emailSuffixes() const;
  // The domain in use: the one picked, else the first of the list (none without a list).
  std::optional<std::string> suffixInUse() const;
  void chooseSuffix(std::string suffix);
  // The address to send for what the address field holds.
  std::string _buildEmail(const std::string& field) const;

  void submit(RegisterForm form);
  async::Task<void> handleRegister(RegisterForm form);
  void sendCode(std::string emailField);
  async::Task<void> _sendCode(std::string emailField);

  Observable<bool> loading{false};
  Observable<std::optional<std::string>> chosenSuffix{std::nullopt};
  CodeCooldown cooldown;

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> runRegister(RegisterViewModel* self, RegisterForm form);
  static async::Task<void> runSendCode(RegisterViewModel* self, std::string emailField);

  PanelClient& _panel;
  Translate _translate;
  Toasts _toasts;
  Actions _actions;
  // Last, so that its coroutines stop before the members they use go.
  async::Scope _scope;
};

}  // namespace client
