#pragma once
#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "client/components/auth_form_layout.h"
#include "client/components/code_input_row.h"
#include "client/components/ios_style_input.h"
#include "client/components/locale_texts.h"
#include "client/components/pressable.h"
#include "client/controllers/register_view_model.h"
#include "client/screens/auth/auth_routes.h"
#include "platform/ui/page.h"

namespace client {

// Creates a panel account, in the shape the panel's site configuration asks for (an e-mail
// code, a mandatory invite code, a list of allowed domains), then signs in with it.
class RegisterScreen : public ui::Page {
 public:
  explicit RegisterScreen(AuthRoutes routes);
  ~RegisterScreen() override;

  Gtk::Widget& widget() override { return _layout; }
  RegisterViewModel& viewModel() { return _model; }

 private:
  void _handleRegister();
  void _showSuffixPicker();
  void buildEmailInput();
  void showSuffix();
  void openDashboard();
  void close();
  static async::Task<void> pickSuffix(RegisterScreen* self);

  AuthRoutes _routes;
  RegisterViewModel _model;
  AuthFormLayout _layout;
  Gtk::Box _emailRow{Gtk::ORIENTATION_HORIZONTAL};
  std::unique_ptr<IosStyleInput> _email;
  std::unique_ptr<Pressable> _suffixChip;
  Gtk::Box _suffixFace{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _suffixLabel;
  Gtk::Image _suffixArrow;
  std::unique_ptr<CodeInputRow> _code;
  IosStyleInput _password, _confirmation, _invite;
  Observable<bool>::Subscription _loadingSub;
  Observable<std::optional<std::string>>::Subscription _suffixSub;
  LocaleTexts _texts;
};

}  // namespace client
