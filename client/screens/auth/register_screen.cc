/*
 * Builds the registration form to fit what the view model reports and hands the entries back to
 * it. The e-mail row is either one address field or a name field with a domain chip, and a code
 * row exists only when verification is required; both choices are made once, during construction.
 * Submitting collects the fields into a RegisterForm, while a picked domain goes from the sheet to
 * the model and back to the chip through a listener. The model's two callbacks open the dashboard
 * or close the page.
 */
#include "client/screens/auth/register_screen.h"

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "platform/ui/navigator.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string chipStyle(const ui::StyleContext& s) {
  std::string css;
  css += ".suffix-chip { padding: 0 " + s.px(12) + "; }\n";
  css += ".suffix-row { min-height: " + s.px(48) + "; padding: 0 " + s.px(20) + "; }\n";
  css += ".suffix-row .suffix-check { color: " + s.scheme.primary.css() + "; }\n";
  return css;
}

// The domain list in the toolkit's plain sheet: one row per domain, the one in use ticked.
class SuffixSheet : public ui::Sheet<std::string> {
 public:
  SuffixSheet(const std::vector<std::string>& suffixes, const std::string& inUse)
      : ui::Sheet<std::string>("email-suffix") {
    _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // Makes the sheet as tall as its rows ask for; a scrolled window otherwise requests little
    // height of its own, however tall its content is.
    _scroll.set_propagate_natural_height(true);
    _scroll.add(_rows);
    for (std::size_t i = 0; i < suffixes.size(); ++i) {
      const std::string suffix = suffixes[i];
      // suffix is captured by value, as the loop's copy is gone when the row is pressed; closing
      // with it makes it the result of showSheet.
      auto* row = Gtk::make_managed<Pressable>([this, suffix] { close(suffix); });
      row->set_name("suffix-row-" + std::to_string(i));
      auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
      face->get_style_context()->add_class("suffix-row");
      auto* label = Gtk::make_managed<Gtk::Label>("@" + suffix);
      label->set_xalign(0);
      face->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
      if (suffix == inUse) {
        auto* check = Gtk::make_managed<Gtk::Image>();
        check->set_from_icon_name("object-select-symbolic", Gtk::ICON_SIZE_BUTTON);
        check->set_name("suffix-check-" + std::to_string(i));
        check->get_style_context()->add_class("suffix-check");
        face->pack_end(*check, Gtk::PACK_SHRINK);
      }
      row->add(*face);
      _rows.pack_start(*row, Gtk::PACK_SHRINK);
    }
    _scroll.show_all();
  }
  Gtk::Widget& widget() override { return _scroll; }

 private:
  Gtk::ScrolledWindow _scroll;
  Gtk::Box _rows{Gtk::ORIENTATION_VERTICAL};
};

}  // namespace

// The e-mail and code widgets are still null after the initializers and are made in the body, as
// their shape depends on what _model reports.
RegisterScreen::RegisterScreen(AuthRoutes routes)
    : ui::Page("register"),
      _routes(std::move(routes)),
      _model(_routes.panel, _routes.translate, _routes.toasts, {[this] { openDashboard(); }, [this] { close(); }}),
      _layout(AuthFormLayout::Config{[this] { _handleRegister(); }, true, [this] { close(); }}),
      _password("password", "", _routes.toasts,
                IosStyleInput::Options{true, IosStyleInput::Action::next,
                                       IosStyleInput::Keyboard::visiblePassword, {}}),
      _confirmation("confirm-password", "", _routes.toasts,
                    IosStyleInput::Options{true, IosStyleInput::Action::next,
                                           IosStyleInput::Keyboard::visiblePassword, {}}),
      _invite("invite-code", "", _routes.toasts,
              IosStyleInput::Options{false, IosStyleInput::Action::done, IosStyleInput::Keyboard::text,
                                     [this](const std::string&) { _handleRegister(); }}),
      _texts(_routes.translate) {
  own(_model.scope());
  // A function-local static runs its initializer once per process, so opening the screen again
  // does not register the style a second time.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("register-screen", chipStyle);
    return true;
  }();
  (void)registered;
  _layout.set_name("register-screen");
  _texts.label(_layout.title(), "auth.register_title");
  _texts.label(_layout.subtitle(), "auth.register_subtitle");
  _texts.label(_layout.submitLabel(), "auth.register_button");
  _texts.hint(_password.entry(), "auth.new_password_hint");
  _texts.hint(_confirmation.entry(), "auth.confirm_password_hint");
  _texts.hint(_invite.entry(), _model._isInviteForced() ? "auth.invite_code_required" : "auth.invite_code");
  // Has to run before the form can be used: the code row's send handler and _handleRegister
  // dereference _email without a check.
  buildEmailInput();
  _layout.addField(_emailRow);
  if (_model.emailVerifyRequired()) {
    _code = std::make_unique<CodeInputRow>(_routes.translate, _routes.toasts, _model.cooldown.secondsLeft, [this] {
      _model.sendCode(_email->text());
    });
    _layout.addField(*_code);
  }
  _layout.addField(_password);
  _layout.addField(_confirmation);
  _layout.addField(_invite);
  _loadingSub = _model.loading.listen([this](bool loading) { _layout.setLoading(loading); });
}

RegisterScreen::~RegisterScreen() = default;

void RegisterScreen::buildEmailInput() {
  _emailRow.set_spacing(10);
  if (_model._emailSuffixes().empty()) {
    _email = std::make_unique<IosStyleInput>(
        "email", "", _routes.toasts,
        IosStyleInput::Options{false, IosStyleInput::Action::next, IosStyleInput::Keyboard::email, {}});
    _texts.hint(_email->entry(), "auth.email_hint");
    _emailRow.pack_start(*_email, Gtk::PACK_EXPAND_WIDGET);
    return;
  }
  // Only the part before the @ is typed here, hence the plain text keyboard and the username hint;
  // the domain comes from the chip.
  _email = std::make_unique<IosStyleInput>(
      "email", "", _routes.toasts,
      IosStyleInput::Options{false, IosStyleInput::Action::next, IosStyleInput::Keyboard::text, {}});
  _texts.hint(_email->entry(), "auth.username_hint");
  _emailRow.pack_start(*_email, Gtk::PACK_EXPAND_WIDGET);

  _suffixChip = std::make_unique<Pressable>([this] { _showSuffixPicker(); });
  _suffixChip->set_name("suffix-chip");
  // Drawn like the text field beside it.
  _suffixFace.get_style_context()->add_class("ios-input");
  _suffixFace.get_style_context()->add_class("suffix-chip");
  _suffixFace.set_spacing(4);
  _suffixLabel.set_name("suffix-label");
  _suffixArrow.set_from_icon_name("pan-down-symbolic", Gtk::ICON_SIZE_BUTTON);
  _suffixFace.pack_start(_suffixLabel, Gtk::PACK_SHRINK);
  _suffixFace.pack_start(_suffixArrow, Gtk::PACK_SHRINK);
  _suffixChip->add(_suffixFace);
  _suffixChip->show_all();
  _emailRow.pack_start(*_suffixChip, Gtk::PACK_SHRINK);
  showSuffix();
  _suffixSub = _model.chosenSuffix.listen([this](const std::optional<std::string>&) { showSuffix(); });
}

void RegisterScreen::showSuffix() {
  if (auto suffix = _model.suffixInUse()) _suffixLabel.set_text("@" + *suffix);
}

void RegisterScreen::_handleRegister() {
  RegisterForm form;
  // With a domain chip this is just the typed part; the domain is not in the form but stays in the
  // model.
  form.email = _email->text();
  // Without a code row _code is null, and the form's code keeps its default.
  if (_code) form.code = _code->input().text();
  form.password = _password.text();
  form.confirmation = _confirmation.text();
  form.inviteCode = _invite.text();
  _model.submit(std::move(form));
}

void RegisterScreen::_showSuffixPicker() {
  // get_toplevel gives the topmost widget even when that is no window, hence the checked cast.
  // Taking the focus away stops further keys from going to a text field beneath the sheet.
  if (auto* window = dynamic_cast<Gtk::Window*>(_layout.get_toplevel())) window->unset_focus();
  scope().spawn(pickSuffix(this), "[Auth] domain picker");
}

// The coroutine uses the screen again after its wait, so the screen must still exist then; it is
// spawned in the page's own scope.
async::Task<void> RegisterScreen::pickSuffix(RegisterScreen* self) {
  ui::OverlayHost* host = ui::OverlayHost::of(self->_layout);
  if (!host) co_return;
  auto sheet = std::make_unique<SuffixSheet>(self->_model._emailSuffixes(),
                                             self->_model.suffixInUse().value_or(""));
  // An empty result means the sheet ended with no domain chosen, and the earlier one stays in use.
  std::optional<std::string> picked = co_await host->showSheet(std::move(sheet));
  if (picked) self->_model.chooseSuffix(*picked);
}

void RegisterScreen::openDashboard() {
  // Signed in: the dashboard becomes the only screen.
  if (navigator() && _routes.dashboard) navigator()->replaceAll(_routes.dashboard());
}

// Only the top page is popped, so a late callback cannot remove another screen.
void RegisterScreen::close() {
  if (navigator() && navigator()->top() == this) navigator()->pop();
}

}  // namespace client
