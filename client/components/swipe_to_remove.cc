/*
 * Lets a row be dragged to the left off a coloured panel and reports when it has slid out. The
 * drag, the keys and springBack all end in one value, _offset, which moveTo sets and place turns
 * into the row's position over the panel. After a release, slideTo animates the offset to its
 * target and then runs a stored follow-up, which for a removal calls the owner's callback. The
 * callback therefore comes after the slide, not at the moment of release.
 */
#include "client/components/swipe_to_remove.h"

#include <algorithm>
#include <cmath>

#include <gdk/gdkkeysyms.h>

#include "client/components/key_control.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string swipeStyle(const ui::StyleContext& s) {
  std::string css;
  css += ".swipe-remove-panel { background-color: " + s.scheme.error.css() + "; border-radius: " + s.px(14) +
         "; padding: 0 " + s.px(20) + "; }\n";
  css += ".swipe-remove-panel image { color: " + s.scheme.onError.css() + "; }\n";
  return css;
}

// A swipe counts once the pointer has moved this far, mostly sideways.
constexpr double kSwipeSlop = 8;

}  // namespace

// An overlay takes its size from its main child, which here is the panel. The stage passes all
// size questions to the row instead, so the panel never sets the height of the list item.
Gtk::SizeRequestMode SwipeToRemove::Stage::get_request_mode_vfunc() const { return _row.get_request_mode(); }

void SwipeToRemove::Stage::get_preferred_width_vfunc(int& minimum, int& natural) const {
  _row.get_preferred_width(minimum, natural);
}

void SwipeToRemove::Stage::get_preferred_height_vfunc(int& minimum, int& natural) const {
  _row.get_preferred_height(minimum, natural);
}

void SwipeToRemove::Stage::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  _row.get_preferred_height_for_width(width, minimum, natural);
}

void SwipeToRemove::Stage::get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const {
  _row.get_preferred_width_for_height(height, minimum, natural);
}

SwipeToRemove::SwipeToRemove(Gtk::Widget& row, std::function<void()> onSwiped)
    : _row(row), _onSwiped(std::move(onSwiped)), _stage(row) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("swipe-to-remove", swipeStyle);
    return true;
  }();
  (void)registered;
  // Its own window clips the row while it slides out.
  set_visible_window(true);
  get_style_context()->add_class("swipe-remove");
  _panel.set_name("swipe-remove-panel");
  _panel.get_style_context()->add_class("swipe-remove-panel");
  _icon.set_valign(Gtk::ALIGN_CENTER);
  _panel.pack_end(_icon, Gtk::PACK_SHRINK);
  _stage.add(_panel);
  _stage.add_overlay(_row);
  // Connected before the default handler, so that place decides where the row goes.
  _place = _stage.signal_get_child_position().connect(sigc::mem_fun(*this, &SwipeToRemove::place), false);
  add(_stage);
  _panel.set_opacity(0);

  _drag = Gtk::GestureDrag::create(*this);
  _drag->signal_drag_begin().connect([this](double, double) {
    _tracking = false;
    // A new press halts a slide in progress, so the animation and the pointer don't both move the
    // row.
    _anim.stop();
  });
  _drag->signal_drag_update().connect([this](double dx, double dy) {
    if (!_tracking) {
      // Only a leftward move of at least 8 that is no steeper than it is wide begins a swipe:
      // (-10, 6) does, (-10, 12) and (-5, 0) don't. Once tracking has begun, the test isn't
      // repeated.
      if (dx > -kSwipeSlop || std::abs(dx) < std::abs(dy)) return;
      _tracking = true;
      // Claiming the sequence takes it from other gestures, such as a press on something inside
      // the row.
      _drag->set_state(Gtk::EVENT_SEQUENCE_CLAIMED);
    }
    // Leftward dx is negative, so it is negated into an offset from 0 to the full width; dragging
    // back past the start holds the row at 0.
    moveTo(std::clamp(-dx, 0.0, static_cast<double>(get_allocated_width())));
  });
  _drag->signal_drag_end().connect([this](double, double) {
    if (!_tracking) return;
    _tracking = false;
    const double width = get_allocated_width();
    // Without the width check, an unallocated row would compare 0 >= 0 and count as swiped.
    if (width > 0 && _offset >= width * fullShare) {
      swipeAway();
    } else {
      slideTo(0, {});
    }
  });
  // Maps the eased progress onto the path: from 50 to 300, an eased value of 0.5 gives 175.
  _tick = _anim.signalValue().connect([this](double v) { moveTo(_from + (_to - _from) * ui::curves::easeOut(v)); });
  _status = _anim.signalStatus().connect([this](ui::Animation::Status status) {
    if (status != ui::Animation::Status::completed) return;
    // The owner may drop this row from here: nothing of it is used afterwards.
    auto then = std::move(_afterSlide);
    // Cleared before the call, because a moved-from std::function has no defined content and the
    // follow-up may destroy this object.
    _afterSlide = nullptr;
    if (then) then();
  });
  // Without a swipe: the focused row offers itself for removal on Delete, Enter or Space, and a
  // screen reader says what the row shows.
  makeKeyControl(*this, {.activate = [this] { swipeAway(); }});
  signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        if (!has_focus() || (event->keyval != GDK_KEY_Delete && event->keyval != GDK_KEY_KP_Delete)) return false;
        swipeAway();
        return true;
      },
      false);
  nameInLanguage(*this, [this] { return shownTexts(_row); });
  show_all();
}

SwipeToRemove::~SwipeToRemove() = default;

void SwipeToRemove::swipeAway() {
  // At least 1, so that even a row with no width yet has a distance to slide.
  slideTo(std::max(1, get_allocated_width()), [this] {
    // A copy on the stack: the callback may destroy this object and _onSwiped with it while it is
    // still running.
    auto swiped = _onSwiped;
    if (swiped) swiped();
  });
}

// Starts from wherever the row is now. The empty follow-up replaces one still waiting, so a
// removal whose slide hasn't finished is called off.
void SwipeToRemove::springBack() { slideTo(0, {}); }

void SwipeToRemove::moveTo(double offset) {
  _offset = offset;
  // The panel is transparent at rest, so it can't show through or around the row.
  _panel.set_opacity(offset > 0 ? 1 : 0);
  // Moving the row needs only a new allocation, which asks place again; its size request hasn't
  // changed.
  _stage.queue_allocate();
}

// The end points and follow-up are stored before the animation is touched, since its handlers read
// them.
void SwipeToRemove::slideTo(double target, std::function<void()> then) {
  _from = _offset;
  _to = target;
  _afterSlide = std::move(then);
  _anim.setValue(0);
  _anim.forward();
}

bool SwipeToRemove::place(Gtk::Widget* child, Gdk::Rectangle& allocation) {
  if (child != &_row) return false;
  Gtk::Allocation whole = _stage.get_allocation();
  // Only x changes. At offset 40 the row sits at -40 with its full width, which uncovers 40 pixels
  // of panel at the right, where the icon is packed.
  allocation.set_x(-static_cast<int>(std::lround(_offset)));
  allocation.set_y(0);
  allocation.set_width(whole.get_width());
  allocation.set_height(whole.get_height());
  return true;
}

}  // namespace client
