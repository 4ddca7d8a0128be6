#pragma once
#include <string>

#include "client/components/ios_style_input.h"
#include "client/services/app_toast.h"

namespace client {

// The password input of the change-password sheet: a filled single-line field whose text stays
// hidden until the eye at its end shows it. Enter does nothing beyond the field.
class PasswordField : public IosStyleInput {
 public:
  PasswordField(const std::string& name, const std::string& hint, Toasts toasts);
};

}  // namespace client
