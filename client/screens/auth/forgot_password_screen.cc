#include "client/screens/auth/forgot_password_screen.h"

#include "platform/ui/navigator.h"

namespace client {

ForgotPasswordScreen::ForgotPasswordScreen(Translate translate)
    : ui::Page("forgot-password"),
      _translate(std::move(translate)),
      _model(_translate, [this] { close(); }),
      _layout(AuthFormLayout::Config{_translate("auth.reset_password"), _translate("auth.reset_subtitle"),
                                     _translate("auth.reset_button"), [this] { _handleReset(); }, true,
                                     [this] { close(); }}),
      _email("email", _translate("auth.email_hint"),
             IosStyleInput::Options{false, IosStyleInput::Action::next, IosStyleInput::Keyboard::email, {}}),
      _code(_translate, _model.cooldown.secondsLeft, [this] { _model.sendCode(_email.text()); }),
      _password("password", _translate("auth.new_password_hint"),
                IosStyleInput::Options{true, IosStyleInput::Action::next,
                                       IosStyleInput::Keyboard::visiblePassword, {}}),
      _confirmation("confirm-password", _translate("auth.confirm_password_hint"),
                    IosStyleInput::Options{true, IosStyleInput::Action::done,
                                           IosStyleInput::Keyboard::visiblePassword,
                                           [this](const std::string&) { _handleReset(); }}) {
  own(_model.scope());
  _layout.set_name("forgot-password-screen");
  _layout.addField(_email);
  _layout.addField(_code);
  _layout.addField(_password);
  _layout.addField(_confirmation);
  _loadingSub = _model.loading.listen([this](bool loading) { _layout.setLoading(loading); });
}

ForgotPasswordScreen::~ForgotPasswordScreen() = default;

void ForgotPasswordScreen::_handleReset() {
  ResetForm form;
  form.email = _email.text();
  form.code = _code.input().text();
  form.password = _password.text();
  form.confirmation = _confirmation.text();
  _model.submit(std::move(form));
}

void ForgotPasswordScreen::close() {
  if (navigator() && navigator()->top() == this) navigator()->pop();
}

}  // namespace client
