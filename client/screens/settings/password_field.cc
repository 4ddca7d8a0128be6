/*
 * Presets a text input to hide what is typed and to ask for the visible-password keyboard, adding
 * no behaviour.
 */
#include "client/screens/settings/password_field.h"

namespace client {
namespace {

IosStyleInput::Options hidden() {
  IosStyleInput::Options o;
  o.obscure = true;
  o.keyboard = IosStyleInput::Keyboard::visiblePassword;
  return o;
}

}  // namespace

PasswordField::PasswordField(const std::string& name, const std::string& hint, Toasts toasts)
    : IosStyleInput(name, hint, toasts, hidden()) {}

}  // namespace client
