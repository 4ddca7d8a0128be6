#pragma once
// Tells whether the window holding a widget can be seen: hidden, minimised or withdrawn counts
// as hidden. It follows the widget into whichever window it is put, and reports changes only.
#include <functional>

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include "platform/ui/scoped_connection.h"

namespace client {

class WindowVisibilityWatch {
 public:
  WindowVisibilityWatch(Gtk::Widget& widget, std::function<void(bool hidden)> onChange);
  WindowVisibilityWatch(const WindowVisibilityWatch&) = delete;
  WindowVisibilityWatch& operator=(const WindowVisibilityWatch&) = delete;

  bool hidden() const { return _hidden; }

 private:
  void attach();
  void check();

  Gtk::Widget& _widget;
  std::function<void(bool)> _onChange;
  Gtk::Window* _window = nullptr;
  bool _hidden = false;
  ui::ScopedConnection _hierarchy, _show, _hide, _state;
};

}  // namespace client
