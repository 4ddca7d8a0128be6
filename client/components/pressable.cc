#include "client/components/pressable.h"

#include <gdkmm/cursor.h>

#include "client/components/key_control.h"

namespace client {

Pressable::Pressable(std::function<void()> onTap, bool enabled)
    : _onTap(std::move(onTap)), _enabled(enabled) {
  // The window lies below the child: presses anywhere in the rectangle come here, except on a
  // control inside (a button of a banner) that takes its own.
  set_visible_window(true);
  set_above_child(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK | Gdk::KEY_PRESS_MASK |
             Gdk::FOCUS_CHANGE_MASK);
  get_style_context()->add_class("pressable");
  set_can_focus(active());
  _tick = _anim.signalValue().connect([this](double) { queue_draw(); });
  _grabBroken = signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
    pressCancelled();
    return false;
  });
}

Pressable::~Pressable() = default;

void Pressable::setOnTap(std::function<void()> onTap) {
  _onTap = std::move(onTap);
  activeChanged();
}

void Pressable::setEnabled(bool enabled) {
  if (enabled == _enabled) return;
  _enabled = enabled;
  activeChanged();
}

void Pressable::setSpokenName(std::string name) {
  _spokenName = std::move(name);
  nameForReader();
}

void Pressable::nameForReader() {
  const std::string name = _spokenName.empty() ? shownTexts(*this) : _spokenName;
  if (!name.empty()) setAccessibleName(*this, name);
}

void Pressable::activeChanged() {
  // An inactive card is no stop of its own: Tab goes on to what is inside it.
  set_can_focus(active());
  if (!active()) {
    // A press held while the control became busy springs back.
    _pressed = false;
    if (_anim.value() > 0) _anim.reverse();
  }
  if (auto window = get_window()) {
    window->set_cursor(active() ? Gdk::Cursor::create(get_display(), "pointer") : Glib::RefPtr<Gdk::Cursor>());
  }
}

void Pressable::on_realize() {
  Gtk::EventBox::on_realize();
  activeChanged();
  nameForReader();
}

bool Pressable::on_key_press_event(GdkEventKey* event) {
  // Only its own focus: a key a control inside left unhandled is no tap of the card.
  if (!active() || !has_focus() || !isActivateKey(event)) return Gtk::EventBox::on_key_press_event(event);
  auto tap = _onTap;
  tap();
  return true;
}

// The card comes first in reading order, then the controls inside it (a banner's button): the
// toolkit would stop at a focusable container and never enter it.
bool Pressable::on_focus(Gtk::DirectionType direction) {
  if (!active()) return Gtk::EventBox::on_focus(direction);
  Gtk::Widget* child = get_child();
  const bool forward = direction == Gtk::DIR_TAB_FORWARD || direction == Gtk::DIR_DOWN || direction == Gtk::DIR_RIGHT;
  const bool inside = get_focus_child() != nullptr;
  if (forward) {
    if (has_focus() || inside) return child && child->get_visible() && child->child_focus(direction);
    grab_focus();
    return true;
  }
  if (has_focus()) return false;
  // Backward from below or from inside: the controls inside first, the card itself last.
  if (child && child->get_visible() && child->child_focus(direction)) return true;
  grab_focus();
  return true;
}

bool Pressable::on_focus_in_event(GdkEventFocus* event) {
  nameForReader();
  queue_draw();
  return Gtk::EventBox::on_focus_in_event(event);
}

bool Pressable::on_focus_out_event(GdkEventFocus* event) {
  queue_draw();
  return Gtk::EventBox::on_focus_out_event(event);
}

bool Pressable::on_button_press_event(GdkEventButton* event) {
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS || !active()) return false;
  _pressed = true;
  _dragged = false;
  _pressX = event->x_root;
  _pressY = event->y_root;
  _anim.forward();
  return true;
}

// A press that wanders off further than the toolkit's drag threshold is a drag (a swipe of the
// carousel behind it, say), not a tap.
bool Pressable::on_motion_notify_event(GdkEventMotion* event) {
  if (!_pressed || _dragged) return false;
  int threshold = 8;
  g_object_get(gtk_widget_get_settings(GTK_WIDGET(gobj())), "gtk-dnd-drag-threshold", &threshold, nullptr);
  const double dx = event->x_root - _pressX, dy = event->y_root - _pressY;
  if (dx * dx + dy * dy > double(threshold) * threshold) {
    _dragged = true;
    _anim.reverse();
  }
  return false;
}

bool Pressable::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1 || !_pressed) return false;
  _pressed = false;
  if (_dragged) return true;
  _anim.reverse();
  const bool inside = event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() &&
                      event->y < get_allocated_height();
  if (inside && active()) {
    // The action may rebuild or remove this widget: call a copy.
    auto tap = _onTap;
    tap();
  }
  return true;
}

// A press taken away (another window grabbed the pointer) is a cancelled press: spring back
// without a tap.
void Pressable::pressCancelled() {
  if (!_pressed) return;
  _pressed = false;
  _anim.reverse();
}

bool Pressable::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double s = 1 - pressedShrink * _anim.value();
  if (s >= 1) {
    const bool handled = Gtk::EventBox::on_draw(cr);
    drawKeyFocus(*this, cr);
    return handled;
  }
  const double cx = get_allocated_width() / 2.0, cy = get_allocated_height() / 2.0;
  cr->save();
  cr->translate(cx, cy);
  cr->scale(s, s);
  cr->translate(-cx, -cy);
  bool handled = Gtk::EventBox::on_draw(cr);
  cr->restore();
  drawKeyFocus(*this, cr);
  return handled;
}

}  // namespace client
