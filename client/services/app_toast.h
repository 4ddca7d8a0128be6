#pragma once
#include <string>

namespace client {

class ToastCenter;

// How a page, sheet, model or service reports an outcome: a toast on top of the window on the
// center its owner handed it, gone by itself after 3 s (errors 4 s). The texts are the caller's,
// already translated. Copies show on the same center, which outlives them.
class Toasts {
 public:
  explicit Toasts(ToastCenter& center) : _center(&center) {}
  void success(const std::string& message) const;
  void info(const std::string& message) const;
  void warning(const std::string& message) const;
  void error(const std::string& message) const;

 private:
  ToastCenter* _center;
};

}  // namespace client
