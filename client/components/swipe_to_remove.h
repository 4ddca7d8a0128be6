#pragma once
#include <functional>

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/overlay.h>

#include "client/components/scaled_icon.h"
#include "platform/ui/animation.h"
#include "platform/ui/scoped_connection.h"

namespace client {

// A row that a swipe from its end edge toward its start (right to left) offers for removal: the
// row follows the pointer over a panel in the error colour with a delete icon at its end. Let go
// past `fullShare` of the width, the row slides out and `onSwiped` runs; the owner then either
// drops the row or calls springBack(). Shorter swipes spring back at once. With the keyboard,
// Delete (or Enter) on the focused row does what a full swipe does.
class SwipeToRemove : public Gtk::EventBox {
 public:
  static constexpr double fullShare = 0.4;
  static constexpr std::chrono::milliseconds slide{200};

  SwipeToRemove(Gtk::Widget& row, std::function<void()> onSwiped);
  ~SwipeToRemove() override;

  void springBack();
  // What a full swipe does: the row slides out, then `onSwiped` runs.
  void swipeAway();
  // How far the row has moved toward the start, in device pixels.
  double offset() const { return _offset; }

 private:
  // The overlay sizes itself by the row on top of it, not by the panel below.
  class Stage : public Gtk::Overlay {
   public:
    explicit Stage(Gtk::Widget& row) : _row(row) {}

   protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;

   private:
    Gtk::Widget& _row;
  };

  bool place(Gtk::Widget* child, Gdk::Rectangle& allocation);
  void moveTo(double offset);
  void slideTo(double target, std::function<void()> then);

  Gtk::Widget& _row;
  std::function<void()> _onSwiped;
  Stage _stage;
  Gtk::Box _panel{Gtk::ORIENTATION_HORIZONTAL};
  ScaledIcon _icon{"user-trash-symbolic", 22};
  Glib::RefPtr<Gtk::GestureDrag> _drag;
  bool _tracking = false;
  double _offset = 0;
  double _from = 0, _to = 0;
  std::function<void()> _afterSlide;
  ui::Animation _anim{slide};
  ui::ScopedConnection _place, _tick, _status;
};

}  // namespace client
