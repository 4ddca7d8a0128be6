/*
 * Runs sign-in from the form to the dashboard. The button or Done in the password field passes
 * both texts to the view model, whose loading flag drives the layout and whose callback opens the
 * dashboard. Two links push the registration and password-reset screens instead, and the login
 * screen stays beneath them.
 */
#include "client/screens/auth/login_screen.h"

#include <gtkmm/image.h>

#include "client/config.h"
#include "client/screens/auth/forgot_password_screen.h"
#include "client/screens/auth/register_screen.h"
#include "platform/l10n/translations.h"
#include "platform/ui/navigator.h"

namespace client {
namespace {

void makeLink(Gtk::Button& button, const std::string& name, const std::string& icon) {
  button.set_name(name);
  button.get_style_context()->add_class("auth-link");
  button.set_relief(Gtk::RELIEF_NONE);
  button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  // GTK may hide the image of a button that has a label, depending on the desktop's settings; this
  // keeps the icon in view.
  button.set_always_show_image(true);
  button.set_halign(Gtk::ALIGN_START);
}

}  // namespace

// The parameter is moved into _routes first, so the later initializers must read _routes, not
// routes.
LoginScreen::LoginScreen(AuthRoutes routes)
    : ui::Page("login"),
      _routes(std::move(routes)),
      _model(_routes.panel, _routes.translate, _routes.toasts, [this] { openDashboard(); }),
      _layout(AuthFormLayout::Config{[this] { _handleLogin(); }, false, {}}),
      _email("email", "", _routes.toasts,
             IosStyleInput::Options{false, IosStyleInput::Action::next, IosStyleInput::Keyboard::email, {}}),
      _password("password", "", _routes.toasts,
                IosStyleInput::Options{true, IosStyleInput::Action::done,
                                       IosStyleInput::Keyboard::visiblePassword,
                                       [this](const std::string&) { _handleLogin(); }}),
      _texts(_routes.translate) {
  own(_model.scope());
  _layout.set_name("login-screen");
  _texts.add("auth.login_title", [this](const std::string& title) {
    // The translated title is a pattern; l10n::fill puts the configured title into it, or an empty
    // text when none is configured.
    _layout.title().set_text(l10n::fill(title, {config().value("title", "")}));
  });
  _texts.label(_layout.subtitle(), "auth.login_subtitle");
  _texts.label(_layout.submitLabel(), "auth.login_button");
  _texts.hint(_email.entry(), "auth.email_hint");
  _texts.hint(_password.entry(), "auth.password_hint");
  makeLink(_registerLink, "register-link", "contact-new-symbolic");
  makeLink(_forgotLink, "forgot-link", "dialog-information-symbolic");
  _texts.add("auth.no_account_question", [this](const std::string& text) { _registerLink.set_label(text); });
  _texts.add("auth.forgot_password_question", [this](const std::string& text) { _forgotLink.set_label(text); });
  _registerLink.signal_clicked().connect([this] {
    if (navigator()) navigator()->push(std::make_unique<RegisterScreen>(_routes));
  });
  _forgotLink.signal_clicked().connect([this] {
    if (navigator()) navigator()->push(std::make_unique<ForgotPasswordScreen>(_routes.panel, _routes.translate,
                                                                                  _routes.toasts));
  });
  auto* links = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  links->pack_start(_registerLink, Gtk::PACK_SHRINK);
  links->pack_start(_forgotLink, Gtk::PACK_SHRINK);
  links->show_all();

  _layout.addField(_email);
  _layout.addField(_password);
  _layout.addField(*links);
  _loadingSub = _model.loading.listen([this](bool loading) { _layout.setLoading(loading); });
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::_handleLogin() { _model.submit(_email.text(), _password.text()); }

// If a link screen was pushed while the sign-in was running, this page is no longer on top, and
// replacing just the top would leave the login screen underneath; the whole stack is replaced
// then.
void LoginScreen::openDashboard() {
  ui::Navigator* nav = navigator();
  // Calling an empty std::function throws, so a missing dashboard maker ends here, as does a
  // screen that is in no navigator.
  if (!nav || !_routes.dashboard) return;
  // The dashboard takes this screen's place; going back does not come here again.
  if (nav->top() == this) nav->replace(_routes.dashboard());
  else nav->replaceAll(_routes.dashboard());
}

}  // namespace client
