/*
 * Turns toast phase changes into floating overlay children. onChange() keeps one Item per toast
 * id: entering or shown creates it, leaving plays its animation backwards, removed destroys it. An
 * Item's single animation value drives both the opacity, set on each tick, and the vertical
 * position, which place() computes for the host. A press only asks the centre to dismiss the
 * toast; the Item stays until the removed phase arrives or the view goes.
 */
#include "client/components/toast_view.h"

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "client/components/text_wrap.h"
#include "platform/ui/animation.h"
#include "platform/ui/curves.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// Logical pixels on each side of the body. applyScale() and place() multiply and round it the same
// way, so that margins and position agree.
constexpr double kShadowRoom = 8;

struct KindLook {
  const char* cssClass;
  const char* icon;
};

KindLook lookOf(ToastKind kind) {
  switch (kind) {
    case ToastKind::success: return {"toast-success", "emblem-ok-symbolic"};
    case ToastKind::error: return {"toast-error", "dialog-error-symbolic"};
    case ToastKind::info: return {"toast-info", "dialog-information-symbolic"};
    case ToastKind::warning: return {"toast-warning", "dialog-warning-symbolic"};
  }
  // Reached only if the value matches no case above; the toast then looks like info.
  return {"toast-info", "dialog-information-symbolic"};
}

// Foreground and background of each kind in each brightness: the dark backgrounds take the
// light tones of the colour, so that every message reads at 4.5:1 or more.
std::string toastStyle(const ui::StyleContext& s) {
  bool dark = s.scheme.dark();
  struct Row {
    const char* cls;
    const char* fgLight;
    const char* fgDark;
    const char* bgLight;
    const char* bgDark;
  };
  const Row rows[] = {
      {"toast-success", "#2E7D32", "#81C784", "#E8F5E9", "#1B3A1E"},
      {"toast-error", "#C62828", "#EF9A9A", "#FFEBEE", "#3A1B1B"},
      {"toast-info", "#1565C0", "#64B5F6", "#E3F2FD", "#1B2A3A"},
      {"toast-warning", "#A35200", "#FFB74D", "#FFF8E1", "#3A321B"},
  };
  std::string css = ".toast { border-radius: " + s.px(12) + "; padding: " + s.px(12) + " " +
                    s.px(14) + "; box-shadow: 0 " + s.px(3) + " " + s.px(8) +
                    " rgba(0,0,0,0.12); }\n";
  css += ".toast label { font-size: " + s.px(13.5) + "; font-weight: 500; }\n";
  for (const Row& r : rows) {
    css += std::string(".toast.") + r.cls + " { background-color: " + (dark ? r.bgDark : r.bgLight) +
           "; }\n";
    css += std::string(".toast.") + r.cls + " label, .toast." + r.cls + " image { color: " +
           (dark ? r.fgDark : r.fgLight) + "; }\n";
  }
  return css;
}

}  // namespace

class ToastView::Item {
 public:
  Item(ToastView& view, const ToastCenter::Toast& toast)
      : _view(view), _id(toast.id), _anim(ToastCenter::enterDuration, ToastCenter::exitDuration) {
    KindLook look = lookOf(toast.kind);
    _box.set_name("toast-" + std::to_string(toast.id));
    _body.set_name("toast-body");
    _body.get_style_context()->add_class("toast");
    _body.get_style_context()->add_class(look.cssClass);
    _icon.set_from_icon_name(look.icon, Gtk::ICON_SIZE_BUTTON);
    _icon.set_valign(Gtk::ALIGN_CENTER);
    _label.set_name("toast-message");
    _label.set_text(toast.message);
    _label.set_xalign(0);
    wrapText(_label);
    _label.set_lines(3);
    _label.set_ellipsize(Pango::ELLIPSIZE_END);
    // With a tiny width request the label wraps to whatever width the toast is given.
    _label.set_max_width_chars(1);
    _label.set_hexpand(true);
    _row.pack_start(_icon, Gtk::PACK_SHRINK);
    _row.pack_start(_label, Gtk::PACK_EXPAND_WIDGET);
    _body.pack_start(_row, Gtk::PACK_EXPAND_WIDGET);
    _box.add(_body);
    _box.show_all();
    // Invisible until a tick sets the opacity from the animation.
    _box.set_opacity(0);
    applyScale();
    // Returning true ends the handling of the press here, so it does not travel on to parent
    // widgets.
    _press = _box.signal_button_press_event().connect([this](GdkEventButton*) {
      _view._center.dismiss(_id);
      return true;
    });
    _tick = _anim.signalValue().connect([this](double v) {
      _box.set_opacity(ui::curves::easeOut(v));
      _view._host.relayout();
    });
    _themeChanged = ui::Theme::instance().signalChanged().connect([this] { applyScale(); });
    _view._host.addFloating(_box, [this](const Gdk::Rectangle& host, Gtk::Widget&) {
      return place(host);
    });
    _anim.forward();
  }

  // Runs before the members are destroyed, so the host is told to let go of the box while it still
  // exists.
  ~Item() { _view._host.removeFloating(_box); }

  void leave() { _anim.reverse(); }

 private:
  // These sizes are set on the widgets and not in the style sheet, so they are computed at
  // construction and again on each theme change.
  void applyScale() {
    double f = ui::Theme::instance().scale();
    _icon.set_pixel_size(static_cast<int>(std::lround(18 * f)));
    _row.set_spacing(static_cast<int>(std::lround(10 * f)));
    // Room for the shadow inside the toast's own window.
    int room = static_cast<int>(std::lround(kShadowRoom * f));
    _body.set_margin_start(room);
    _body.set_margin_end(room);
    _body.set_margin_top(room);
    _body.set_margin_bottom(room);
  }

  Gdk::Rectangle place(const Gdk::Rectangle& host) {
    double f = ui::Theme::instance().scale();
    // The body sits 20 from the sides and 12 below the top; the tap target around it is larger
    // by the room left for the shadow.
    int room = static_cast<int>(std::lround(kShadowRoom * f));
    // At scale 1 this is 20 - 8 = 12, so a host 400 wide gives a box of 376 and, inside its
    // margins, a body of 360.
    int side = static_cast<int>(std::lround(20 * f)) - room;
    int top = static_cast<int>(std::lround(12 * f)) - room;
    int width = std::max(1, host.get_width() - 2 * side);
    int minimum = 0, natural = 0;
    // The label wraps, so the height depends on the width chosen above.
    _box.get_preferred_height_for_width(width, minimum, natural);
    int height = std::max(minimum, natural);
    // From one toast height above its place down to its place.
    double slide = ui::curves::easeOutCubic(_anim.value());
    // At scale 1 with a height of 60, top is 4 and room is 8: y starts at 4 - 72 = -68, so the box
    // ends 8 above the host's top edge, and finishes at 4, which puts the body at 12.
    int y = top - static_cast<int>(std::lround((1 - slide) * (height + top + room)));
    return Gdk::Rectangle(side, y, width, height);
  }

  ToastView& _view;
  int _id;
  ui::Animation _anim;
  // The tap target, transparent; the body inside it is what shows.
  Gtk::EventBox _box;
  Gtk::Box _body{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Image _icon;
  Gtk::Label _label;
  // Declared last, so destroyed first, before the animation and the widgets that their handlers
  // use.
  ui::ScopedConnection _press, _tick, _themeChanged;
};

ToastView::ToastView(ui::OverlayHost& host, ToastCenter& center) : _host(host), _center(center) {
  ui::Theme::instance().registerStyle("toast", toastStyle);
  // Subscribed before the toasts already present are replayed below; one seen twice gets no second
  // Item, as onChange() looks its id up first.
  _subscription = _center.changed.subscribe([this](const ToastCenter::Toast& t) { onChange(t); });
  for (const auto& t : _center.toasts()) onChange(t);
}

// Defined here, where Item is complete, as the map's unique_ptr needs that to delete it.
ToastView::~ToastView() = default;

void ToastView::onChange(const ToastCenter::Toast& toast) {
  auto it = _items.find(toast.id);
  switch (toast.phase) {
    case ToastCenter::Phase::entering:
    case ToastCenter::Phase::shown:
      // A toast already shown when the view is built has no Item yet and gets one; for a toast
      // that has one, this does nothing.
      if (it == _items.end()) _items.emplace(toast.id, std::make_unique<Item>(*this, toast));
      break;
    case ToastCenter::Phase::leaving:
      if (it != _items.end()) it->second->leave();
      break;
    case ToastCenter::Phase::removed:
      if (it != _items.end()) _items.erase(it);
      break;
  }
}

}  // namespace client
