#pragma once
#include <string>

namespace client {

// How every screen reports an outcome: a toast on top of the window, gone by itself after 3 s
// (errors 4 s). The texts are the caller's, already translated.
class AppToast {
 public:
  static void success(const std::string& message);
  static void info(const std::string& message);
  static void warning(const std::string& message);
  static void error(const std::string& message);
};

}  // namespace client
