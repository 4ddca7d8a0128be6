#pragma once
#include <gtkmm/button.h>

#include "client/components/auth_form_layout.h"
#include "client/components/ios_style_input.h"
#include "client/components/locale_texts.h"
#include "client/controllers/login_view_model.h"
#include "client/screens/auth/auth_routes.h"
#include "platform/ui/page.h"

namespace client {

// The screen of a signed-out user: e-mail and password, sign-in, and the ways to the
// registration and password-reset screens. A sign-in replaces it by the dashboard.
class LoginScreen : public ui::Page {
 public:
  explicit LoginScreen(AuthRoutes routes);
  ~LoginScreen() override;

  Gtk::Widget& widget() override { return _layout; }
  LoginViewModel& viewModel() { return _model; }

 private:
  void _handleLogin();
  void openDashboard();

  AuthRoutes _routes;
  LoginViewModel _model;
  AuthFormLayout _layout;
  IosStyleInput _email, _password;
  Gtk::Button _registerLink, _forgotLink;
  Observable<bool>::Subscription _loadingSub;
  LocaleTexts _texts;
};

}  // namespace client
