#pragma once
#include <functional>
#include <string>

#include "client/controllers/code_cooldown.h"
#include "client/services/app_toast.h"
#include "client/services/observable.h"
#include "client/services/translate.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

// What the password-reset form holds, as typed.
struct ResetForm {
  std::string email;
  std::string code;
  std::string password;
  std::string confirmation;
};

// The logic of the password-reset screen: a new password set with a code the panel mails,
// whatever the site configuration says about codes elsewhere.
class ForgotPasswordViewModel {
 public:
  // Closes the screen after a successful reset (back to sign-in).
  using Close = std::function<void()>;

  ForgotPasswordViewModel(PanelClient& panel, Translate translate, Toasts toasts, Close close);

  void submit(ResetForm form);
  async::Task<void> _handleReset(ResetForm form);
  void sendCode(std::string emailField);
  async::Task<void> _sendCode(std::string emailField);

  Observable<bool> loading{false};
  CodeCooldown cooldown;

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> runReset(ForgotPasswordViewModel* self, ResetForm form);
  static async::Task<void> runSendCode(ForgotPasswordViewModel* self, std::string emailField);
  void _showMessage(const std::string& text, bool success = false);

  PanelClient& _panel;
  Translate _translate;
  Toasts _toasts;
  Close _close;
  // Last, so that its coroutines stop before the members they use go.
  async::Scope _scope;
};

}  // namespace client
