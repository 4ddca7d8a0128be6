#pragma once
#include <functional>

#include <gtkmm/eventbox.h>

#include "platform/ui/animation.h"
#include "platform/ui/painter.h"
#include "platform/ui/scoped_connection.h"

namespace client {

// The auto-renewal switch: on is a track in the primary colour with the knob at the right, off
// a grey track with the knob at the left; the knob slides in 220 ms and shows a small spinner
// while a change is being saved.
class RenewalSwitch : public Gtk::EventBox {
 public:
  static constexpr std::chrono::milliseconds slide{220};

  explicit RenewalSwitch(std::function<void()> onTap);
  ~RenewalSwitch() override;

  void set(bool on, bool tappable, bool saving);
  bool on() const { return _on; }
  bool tappable() const { return _tappable; }

 protected:
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  class Face;

  std::function<void()> _onTap;
  bool _on = false, _tappable = false, _saving = false;
  ui::Animation _knob{slide};
  ui::Animation _spin{std::chrono::milliseconds(900)};
  std::unique_ptr<Face> _face;
  ui::ScopedConnection _knobTick, _spinTick;
};

}  // namespace client
