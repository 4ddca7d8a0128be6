/*
 * Draws a sliding switch by hand and reports taps without flipping itself. A press or key
 * activation calls the owner's callback, and the owner answers with set(), the one place where the
 * state changes. set() starts or stops the knob and spinner animations, and each of their ticks
 * redraws the face.
 */
#include "client/screens/settings/renewal_switch.h"

#include <cmath>

#include <gdkmm/cursor.h>

#include "client/components/key_control.h"
#include "platform/ui/theme.h"

namespace client {

class RenewalSwitch::Face : public ui::Painter {
 public:
  explicit Face(RenewalSwitch& owner) : ui::Painter(44, 26), _owner(owner) {}

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) override {
    const auto& scheme = ui::Theme::instance().scheme();
    const double t = _owner._knob.value(ui::curves::easeOut);
    const ui::Color off = scheme.dark() ? ui::Color{1, 1, 1, 0.2} : ui::Color{0, 0, 0, 0.15};
    const ui::Color track = off.mix(scheme.primary, t);
    cr->set_source_rgba(track.r, track.g, track.b, track.a);
    ui::roundedRectPath(cr, 0, 0, w, h, h / 2);
    cr->fill();
    const double r = h / 2 - 2;
    // For a face of 44 by 26 the radius is 11, so the centre moves from 13 at t = 0 to 31 at t =
    // 1, which leaves a margin of 2 at both ends.
    const double cx = 2 + r + t * (w - 4 - 2 * r);
    cr->set_source_rgb(1, 1, 1);
    cr->arc(cx, h / 2, r, 0, 2 * M_PI);
    cr->fill();
    if (_owner._saving) {
      const double a = _owner._spin.value() * 2 * M_PI;
      cr->set_source_rgba(scheme.primary.r, scheme.primary.g, scheme.primary.b, 1);
      cr->set_line_width(1.6);
      cr->arc(cx, h / 2, r * 0.55, a, a + 1.5 * M_PI);
      cr->stroke();
    }
  }

 private:
  RenewalSwitch& _owner;
};

RenewalSwitch::RenewalSwitch(std::function<void()> onTap) : _onTap(std::move(onTap)) {
  set_visible_window(true);
  set_above_child(true);
  add_events(Gdk::BUTTON_PRESS_MASK);
  _face = std::make_unique<Face>(*this);
  _face->set_valign(Gtk::ALIGN_CENTER);
  add(*_face);
  _face->show();
  _knobTick = _knob.signalValue().connect([this](double) { _face->queue_draw(); });
  _spinTick = _spin.signalValue().connect([this](double) { _face->queue_draw(); });
  // The cursor can only be set on a window that exists, so the current state is applied again once
  // the widget is realized.
  signal_realize().connect([this] { set(_on, _tappable, _saving); });
  makeKeyControl(*this, {.activate = [this] {
    if (!_tappable || !_onTap) return;
    // Calling a copy keeps the function alive even if the callback replaces or destroys this
    // switch.
    auto fn = _onTap;
    fn();
  }});
}

RenewalSwitch::~RenewalSwitch() = default;

void RenewalSwitch::set(bool on, bool tappable, bool saving) {
  if (on != _on) {
    _on = on;
    if (on) _knob.forward();
    else _knob.reverse();
  }
  _tappable = tappable;
  set_can_focus(tappable);
  if (saving != _saving) {
    _saving = saving;
    if (saving) _spin.repeat();
    else _spin.stop();
  }
  if (auto window = get_window()) {
    window->set_cursor(tappable ? Gdk::Cursor::create(get_display(), "pointer") : Glib::RefPtr<Gdk::Cursor>());
  }
  _face->queue_draw();
}

bool RenewalSwitch::on_button_press_event(GdkEventButton* event) {
  // GDK sends an extra double-press event besides the two single presses. Accepting only the plain
  // type keeps a double click from counting three times.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return false;
  if (_tappable && _onTap) {
    auto fn = _onTap;
    fn();
  }
  // The press is consumed even when the switch is not tappable, so it does not reach a widget
  // behind it.
  return true;
}

}  // namespace client
