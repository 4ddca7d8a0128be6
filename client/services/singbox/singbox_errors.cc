#include "client/services/singbox/singbox_errors.h"

#include "platform/l10n/l10n.h"

namespace client {

SingboxError singboxError(const std::string& key, const std::vector<std::string>& args) {
  std::string message = l10n::tr(key, args);
  if (message == key) {
    // No text for it (localisation not ready): the details must still reach the user.
    for (const auto& arg : args) message += ": " + arg;
  }
  return SingboxError(key, message);
}

bool isDiskFull(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const SingboxError& e) {
    return e.key() == "singbox.disk_full";
  } catch (...) {
  }
  return false;
}

}  // namespace client
