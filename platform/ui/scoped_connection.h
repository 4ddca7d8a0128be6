#pragma once
#include <sigc++/connection.h>

namespace ui {

// Owns a sigc connection and disconnects it when it goes, so that no callback reaches an object
// that has been destroyed.
class ScopedConnection {
 public:
  ScopedConnection() = default;
  ScopedConnection(sigc::connection c) : _c(std::move(c)) {}
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;
  ScopedConnection(ScopedConnection&& o) noexcept : _c(std::move(o._c)) { o._c = {}; }
  ScopedConnection& operator=(ScopedConnection&& o) noexcept {
    if (this != &o) {
      _c.disconnect();
      _c = std::move(o._c);
      o._c = {};
    }
    return *this;
  }
  ScopedConnection& operator=(sigc::connection c) {
    _c.disconnect();
    _c = std::move(c);
    return *this;
  }
  ~ScopedConnection() { _c.disconnect(); }

  void disconnect() { _c.disconnect(); }
  bool connected() const { return _c.connected(); }

 private:
  sigc::connection _c;
};

}  // namespace ui
