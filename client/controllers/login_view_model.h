#pragma once
#include <functional>
#include <string>

#include "client/services/app_toast.h"
#include "client/services/observable.h"
#include "client/services/translate.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

// The logic of the sign-in screen: checks the two fields, finds a route first when none is
// active (or while offline), signs in, stores the token and asks the view to open the
// dashboard. Failures end in an error toast. Its work stops when it goes with its screen, so
// no result reaches a closed screen.
class LoginViewModel {
 public:
  // Replaces the sign-in screen by the dashboard.
  using OpenDashboard = std::function<void()>;

  LoginViewModel(PanelClient& panel, Translate translate, Toasts toasts, OpenDashboard openDashboard);

  // A sign-in is running; the button shows a spinner and takes no presses.
  Observable<bool> loading{false};

  // The button and Enter in the password field. The texts as typed; the address is trimmed
  // here, the password never.
  void submit(std::string email, std::string password);
  async::Task<void> handleLogin(std::string email, std::string password);

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> run(LoginViewModel* self, std::string email, std::string password);

  PanelClient& _panel;
  Translate _translate;
  Toasts _toasts;
  OpenDashboard _openDashboard;
  // Last, so that its coroutines stop before the members they use go.
  async::Scope _scope;
};

}  // namespace client
