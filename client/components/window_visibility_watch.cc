/*
 * Turns the show, hide and state signals of the widget's toplevel window into one hidden flag. A
 * hierarchy change runs attach(), which moves the three connections to a new window and checks it
 * at once. check() calls back only when the flag differs from the last one.
 */
#include "client/components/window_visibility_watch.h"

namespace client {

WindowVisibilityWatch::WindowVisibilityWatch(Gtk::Widget& widget, std::function<void(bool hidden)> onChange)
    : _widget(widget), _onChange(std::move(onChange)) {
  _hierarchy = _widget.signal_hierarchy_changed().connect([this](Gtk::Widget*) { attach(); });
  // The flag starts as false, so this can already call onChange from the constructor if the window
  // is not visible yet.
  attach();
}

void WindowVisibilityWatch::attach() {
  auto* window = dynamic_cast<Gtk::Window*>(_widget.get_toplevel());
  if (window == _window) return;
  _window = window;
  _show.disconnect();
  _hide.disconnect();
  _state.disconnect();
  if (!_window) return;
  _show = _window->signal_show().connect([this] { check(); });
  _hide = _window->signal_hide().connect([this] { check(); });
  _state = _window->signal_window_state_event().connect(
      [this](GdkEventWindowState*) {
        check();
        return false;
      },
      false);
  check();
}

void WindowVisibilityWatch::check() {
  bool hidden = !_window || !_window->get_visible();
  if (!hidden) {
    // A window counted as visible can still be minimised; before it is realized there is no GDK
    // window to ask.
    if (auto gdk = _window->get_window()) {
      const auto state = gdk->get_state();
      hidden = (state & (Gdk::WINDOW_STATE_ICONIFIED | Gdk::WINDOW_STATE_WITHDRAWN)) != 0;
    }
  }
  if (hidden == _hidden) return;
  _hidden = hidden;
  if (_onChange) _onChange(hidden);
}

}  // namespace client
