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

// How every screen reports an outcome: a toast on top of the window, gone by itself after 3 s
// (errors 4 s). The texts are the caller's, already translated. The toasts go to the center
// that its owner (main's context, a test's fixture) has made the target; with none set they
// are dropped.
class AppToast {
 public:
  static void success(const std::string& message);
  static void info(const std::string& message);
  static void warning(const std::string& message);
  static void error(const std::string& message);

  // Makes `center` the one the helpers above show on, for as long as the target lives: the
  // newest target alive wins, whatever order they go in.
  class Target {
   public:
    explicit Target(ToastCenter& center);
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

   private:
    ToastCenter& _center;
  };
};

}  // namespace client
