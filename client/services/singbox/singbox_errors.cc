#include "client/services/singbox/singbox_errors.h"


namespace client {

SingboxTranslator& singboxTranslator() {
  static SingboxTranslator translator;
  return translator;
}

SingboxError singboxError(const std::string& key, const std::vector<std::string>& args) {
  const auto& translate = singboxTranslator();
  if (translate) return SingboxError(key, translate(key, args));
  // Before localisation is up the key itself is the message; arguments still reach the user.
  std::string message = key;
  for (const auto& arg : args) message += ": " + arg;
  return SingboxError(key, message);
}

}  // namespace client
