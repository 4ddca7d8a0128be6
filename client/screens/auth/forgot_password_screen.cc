/*
 * Wires the password-reset form to its view model. Typed text stays in the input widgets until the
 * submit button or Done in the last field gathers it into a ResetForm for the model. The model's
 * loading flag drives the layout, and its callback closes the page.
 */
#include "client/screens/auth/forgot_password_screen.h"

#include "platform/ui/navigator.h"

namespace client {

// Initializers run in declaration order: _model reads the member _translate, since the parameter
// has been moved from by then, and _code reads the cooldown of _model.
ForgotPasswordScreen::ForgotPasswordScreen(PanelClient& panel, Translate translate, Toasts toasts)
    : ui::Page("forgot-password"),
      _translate(std::move(translate)),
      _model(panel, _translate, toasts, [this] { close(); }),
      _layout(AuthFormLayout::Config{[this] { _handleReset(); }, true, [this] { close(); }}),
      _email("email", "", toasts,
             IosStyleInput::Options{false, IosStyleInput::Action::next, IosStyleInput::Keyboard::email, {}}),
      _code(_translate, toasts, _model.cooldown.secondsLeft, [this] { _model.sendCode(_email.text()); }),
      _password("password", "", toasts,
                IosStyleInput::Options{true, IosStyleInput::Action::next,
                                       IosStyleInput::Keyboard::visiblePassword, {}}),
      _confirmation("confirm-password", "", toasts,
                    IosStyleInput::Options{true, IosStyleInput::Action::done,
                                           IosStyleInput::Keyboard::visiblePassword,
                                           [this](const std::string&) { _handleReset(); }}),
      _texts(_translate) {
  own(_model.scope());
  _layout.set_name("forgot-password-screen");
  _texts.label(_layout.title(), "auth.reset_password");
  _texts.label(_layout.subtitle(), "auth.reset_subtitle");
  _texts.label(_layout.submitLabel(), "auth.reset_button");
  _texts.hint(_email.entry(), "auth.email_hint");
  _texts.hint(_password.entry(), "auth.new_password_hint");
  _texts.hint(_confirmation.entry(), "auth.confirm_password_hint");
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

// Pops only while this page is on top: a callback that arrives after another page was pushed must
// not remove that page. Outside a navigator nothing happens.
void ForgotPasswordScreen::close() {
  if (navigator() && navigator()->top() == this) navigator()->pop();
}

}  // namespace client
