/*
 * Declares the password-reset page, which owns its view model and form widgets and shows itself
 * through the layout that holds the fields.
 */
#pragma once
#include "client/components/auth_form_layout.h"
#include "client/components/code_input_row.h"
#include "client/components/ios_style_input.h"
#include "client/components/locale_texts.h"
#include "client/controllers/forgot_password_view_model.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

class PanelClient;

// Sets a new password with a code the panel mails; back to sign-in when done.
class ForgotPasswordScreen : public ui::Page {
 public:
  ForgotPasswordScreen(PanelClient& panel, Translate translate, Toasts toasts);
  ~ForgotPasswordScreen() override;

  Gtk::Widget& widget() override { return _layout; }
  ForgotPasswordViewModel& viewModel() { return _model; }

 private:
  void _handleReset();
  void close();

  // Members are built from top to bottom and destroyed in reverse: _translate must precede _model,
  // which _code needs, and _loadingSub goes before the model and layout its listener uses.
  Translate _translate;
  ForgotPasswordViewModel _model;
  AuthFormLayout _layout;
  IosStyleInput _email;
  CodeInputRow _code;
  IosStyleInput _password, _confirmation;
  Observable<bool>::Subscription _loadingSub;
  LocaleTexts _texts;
};

}  // namespace client
