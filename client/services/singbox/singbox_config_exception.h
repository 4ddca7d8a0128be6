#pragma once
// A configuration the core's check refused, with the core's own reason.
#include <stdexcept>
#include <string>

namespace client {

class SingboxConfigException : public std::runtime_error {
 public:
  SingboxConfigException(std::string message, bool userConfigSuspected)
      : std::runtime_error("SingboxConfigException: " + message),
        message(std::move(message)),
        userConfigSuspected(userConfigSuspected) {}

  // The core's rejection text, as taken from the check's output.
  std::string message;
  // True when the configuration without the user's rules and chain proxies passes the check
  // while the full one fails: the user's own entries are to blame.
  bool userConfigSuspected;
};

}  // namespace client
