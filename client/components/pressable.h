#pragma once
#include <functional>
#include <string>

#include <gtkmm/eventbox.h>

#include "platform/ui/animation.h"
#include "platform/ui/scoped_connection.h"

namespace client {

// Press feedback for anything tappable: while active (enabled and with a tap action) it shows
// the pointing hand, shrinks its child a little while held (80 ms in, 120 ms back) and runs the
// action on a tap. The whole rectangle takes taps, transparent parts included, but a control
// inside takes its own, and a press that moves further than a small threshold is no tap.
// While active it is a keyboard stop too: Tab reaches it before the controls inside it, Enter and
// Space tap it, and a screen reader says the texts it shows (or the name given).
class Pressable : public Gtk::EventBox {
 public:
  static constexpr double pressedShrink = 0.035;

  explicit Pressable(std::function<void()> onTap = {}, bool enabled = true);
  ~Pressable() override;

  void setOnTap(std::function<void()> onTap);
  void setEnabled(bool enabled);
  bool active() const { return _enabled && bool(_onTap); }
  // What a screen reader says for it in place of the texts it shows (an icon-only control).
  void setSpokenName(std::string name);
  // 0 at rest, 1 fully pressed.
  double pressValue() const { return _anim.value(); }

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_realize() override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_focus(Gtk::DirectionType direction) override;
  bool on_focus_in_event(GdkEventFocus* event) override;
  bool on_focus_out_event(GdkEventFocus* event) override;

 private:
  void activeChanged();
  void pressCancelled();
  void nameForReader();

  std::function<void()> _onTap;
  bool _enabled = true;
  bool _pressed = false;
  bool _dragged = false;
  double _pressX = 0, _pressY = 0;
  std::string _spokenName;
  ui::Animation _anim{std::chrono::milliseconds(80), std::chrono::milliseconds(120)};
  ui::ScopedConnection _tick, _grabBroken;
};

}  // namespace client
