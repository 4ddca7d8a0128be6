#include "client/screens/auth/login_screen.h"

#include <gtkmm/image.h>

#include "client/config.h"
#include "client/screens/auth/forgot_password_screen.h"
#include "client/screens/auth/register_screen.h"
#include "platform/l10n/translations.h"
#include "platform/ui/navigator.h"

namespace client {
namespace {

void makeLink(Gtk::Button& button, const std::string& name, const std::string& icon, const std::string& text) {
  button.set_name(name);
  button.get_style_context()->add_class("auth-link");
  button.set_relief(Gtk::RELIEF_NONE);
  button.set_label(text);
  button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  button.set_always_show_image(true);
  button.set_halign(Gtk::ALIGN_START);
}

}  // namespace

LoginScreen::LoginScreen(AuthRoutes routes)
    : ui::Page("login"),
      _routes(std::move(routes)),
      _model(_routes.translate, [this] { openDashboard(); }),
      _layout(AuthFormLayout::Config{
          l10n::fill(_routes.translate("auth.login_title"), {config().value("title", "")}),
          _routes.translate("auth.login_subtitle"), _routes.translate("auth.login_button"),
          [this] { _handleLogin(); }, false, {}}),
      _email("email", _routes.translate("auth.email_hint"),
             IosStyleInput::Options{false, IosStyleInput::Action::next, IosStyleInput::Keyboard::email, {}}),
      _password("password", _routes.translate("auth.password_hint"),
                IosStyleInput::Options{true, IosStyleInput::Action::done,
                                       IosStyleInput::Keyboard::visiblePassword,
                                       [this](const std::string&) { _handleLogin(); }}) {
  own(_model.scope());
  _layout.set_name("login-screen");
  const Translate& tr = _routes.translate;
  makeLink(_registerLink, "register-link", "contact-new-symbolic", tr("auth.no_account_question"));
  makeLink(_forgotLink, "forgot-link", "dialog-information-symbolic", tr("auth.forgot_password_question"));
  _registerLink.signal_clicked().connect([this] {
    if (navigator()) navigator()->push(std::make_unique<RegisterScreen>(_routes));
  });
  _forgotLink.signal_clicked().connect([this] {
    if (navigator()) navigator()->push(std::make_unique<ForgotPasswordScreen>(_routes.translate));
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

void LoginScreen::openDashboard() {
  ui::Navigator* nav = navigator();
  if (!nav || !_routes.dashboard) return;
  // The dashboard takes this screen's place; going back does not come here again.
  if (nav->top() == this) nav->replace(_routes.dashboard());
  else nav->replaceAll(_routes.dashboard());
}

}  // namespace client
