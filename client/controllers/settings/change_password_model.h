#pragma once
// The logic of the change-password sheet: checks the three fields, sends one request, and tells
// the sheet to close on success. Its work stops when it goes with its sheet, so an answer that
// comes after the sheet closed shows nothing.
#include <functional>
#include <string>

#include "client/services/app_toast.h"
#include "client/services/observable.h"
#include "client/services/translate.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

class ChangePasswordModel {
 public:
  // Closes the sheet after a change.
  using Close = std::function<void()>;

  // A sheet on its way out shows no outcome: its scope, which this model's follows, stopped at
  // the dismissal. Outcomes show on `toasts`.
  ChangePasswordModel(PanelClient& panel, Translate translate, Toasts toasts, Close close);

  // A request runs: the button is disabled and relabelled.
  Observable<bool> submitting{false};

  // The button. Emptiness is judged on the trimmed texts; the passwords are compared and sent
  // exactly as typed, since blanks may be part of a password.
  void submit(std::string oldPassword, std::string newPassword, std::string confirmation);
  async::Task<void> run(std::string oldPassword, std::string newPassword, std::string confirmation);

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> runIn(ChangePasswordModel* self, std::string oldPassword, std::string newPassword,
                                 std::string confirmation);

  PanelClient& _panel;
  Translate _translate;
  Toasts _toasts;
  Close _close;
  // Last, so that its coroutines stop before the members they use go.
  async::Scope _scope;
};

}  // namespace client
