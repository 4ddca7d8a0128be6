#include "platform/ui/overlay_host.h"

#include <algorithm>

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturedrag.h>

#include "platform/ui/animation.h"
#include "platform/ui/curves.h"

namespace ui {
namespace {
// A drag down by more than this share of the sheet's height closes it.
constexpr double kDragDismissShare = 0.25;
// A sheet never covers the whole window: the scrim above it stays tappable.
constexpr double kMaxSheetShare = 0.9;
constexpr const char* kHostKey = "ui-overlay-host";

// Where the pointer of the drag's last event is on the screen. The sheet moves with the pointer,
// so the gesture's own offsets, taken in the moving sheet's coordinates, fall behind the pointer.
double pointerRootY(const Glib::RefPtr<Gtk::GestureDrag>& drag) {
  GtkGesture* gesture = GTK_GESTURE(drag->gobj());
  const GdkEvent* event =
      gtk_gesture_get_last_event(gesture, gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture)));
  double x = 0, y = 0;
  if (!event || !gdk_event_get_root_coords(event, &x, &y)) return 0;
  return y;
}
}  // namespace

struct OverlayHost::SheetSlot {
  std::unique_ptr<SheetBase> sheet;
  // The page the sheet opened over, or none.
  Page* owner = nullptr;
  Gtk::EventBox scrim;
  Gtk::EventBox frame;
  Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box handle;
  Animation slide{sheetEnter, sheetExit};
  Glib::RefPtr<Gtk::GestureDrag> drag;
  double dragOffset = 0;
  double dragStartRootY = 0;
  bool closing = false;
  // Copies share the value: the awaiting coroutine keeps its own.
  async::Completion<std::optional<std::any>> done;
  ScopedConnection tick, status, scrimPress;

  ~SheetSlot() {
    if (!sheet) return;
    sheet->stopScope();
    // The sheet owns its widget: take it out before the frame around it goes.
    if (sheet->widget().get_parent() == &column) column.remove(sheet->widget());
  }
};

OverlayHost::OverlayHost(Gtk::Bin& parent, Navigator& navigator) : _navigator(navigator) {
  set_name("overlay-host");
  get_style_context()->add_class("app-page");
  add(navigator.widget());
  // Before the class handler: it places the child itself and stops the emission.
  _placeConnection =
      signal_get_child_position().connect(sigc::mem_fun(*this, &OverlayHost::place), false);
  _hierarchyConnection = signal_hierarchy_changed().connect([this](Gtk::Widget*) { attachToWindow(); });
  _pageLeft = navigator.signalLeft().connect([this](Page& page) { dismissSheetsOf(&page); });
  _replacingAll = navigator.signalReplacingAll().connect([this] { dismissSheetsOf(nullptr); });
  _pageDestroying = navigator.signalDestroying().connect([this](Page& page) { dropSheetsOf(page); });
  parent.add(*this);
  show();
  attachToWindow();
}

// Every open sheet when `owner` is null.
void OverlayHost::dismissSheetsOf(const Page* owner) {
  std::vector<SheetBase*> open;
  for (auto& slot : _sheets) {
    if (!slot->closing && (!owner || slot->owner == owner)) open.push_back(slot->sheet.get());
  }
  // The top one first, as Escape would; closing one never destroys another.
  for (auto it = open.rbegin(); it != open.rend(); ++it) (*it)->dismiss();
}

// The page is about to be destroyed: its sheets go now, slid out or not.
void OverlayHost::dropSheetsOf(const Page& owner) {
  auto mine = [&](const std::unique_ptr<SheetSlot>& slot) { return slot->owner == &owner; };
  std::vector<std::unique_ptr<SheetSlot>> dropped;
  for (auto it = _sheets.begin(); it != _sheets.end();) {
    if (!mine(*it)) {
      ++it;
      continue;
    }
    SheetSlot& s = **it;
    if (!s.closing) closeSlot(s, std::nullopt);
    if (s.scrim.get_parent() == this) Gtk::Container::remove(s.scrim);
    if (s.frame.get_parent() == this) Gtk::Container::remove(s.frame);
    dropped.push_back(std::move(*it));
    it = _sheets.erase(it);
  }
  for (auto it = _closedSheets.begin(); it != _closedSheets.end();) {
    if (mine(*it)) {
      dropped.push_back(std::move(*it));
      it = _closedSheets.erase(it);
    } else {
      ++it;
    }
  }
  dropped.clear();
}

bool OverlayHost::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  get_style_context()->render_background(cr, 0, 0, get_allocated_width(), get_allocated_height());
  return Gtk::Overlay::on_draw(cr);
}

OverlayHost::~OverlayHost() {
  if (_window) g_object_set_data(G_OBJECT(_window->gobj()), kHostKey, nullptr);
  // The navigator owns its stack: take it out rather than have it destroyed with the overlay.
  if (_navigator.widget().get_parent() == this) Gtk::Container::remove(_navigator.widget());
}

// Escape reaches the window whatever has the focus, so the key handler sits on the window; the
// window is known only once the host is inside it.
void OverlayHost::attachToWindow() {
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (window == _window) return;
  if (_window) g_object_set_data(G_OBJECT(_window->gobj()), kHostKey, nullptr);
  _keyConnection.disconnect();
  _window = window;
  if (!_window) return;
  _keyConnection =
      _window->signal_key_press_event().connect(sigc::mem_fun(*this, &OverlayHost::onKey), false);

  g_object_set_data(G_OBJECT(_window->gobj()), kHostKey, this);
}

OverlayHost* OverlayHost::of(Gtk::Widget& widget) {
  Gtk::Widget* top = widget.get_toplevel();
  if (!top) return nullptr;
  return static_cast<OverlayHost*>(g_object_get_data(G_OBJECT(top->gobj()), kHostKey));
}

void OverlayHost::addFloating(Gtk::Widget& child, Placement placement) {
  _floating.emplace_back(&child, std::move(placement));
  add_overlay(child);
  child.show();
}

void OverlayHost::removeFloating(Gtk::Widget& child) {
  auto it = std::find_if(_floating.begin(), _floating.end(),
                         [&](const auto& f) { return f.first == &child; });
  if (it == _floating.end()) return;
  _floating.erase(it);
  Gtk::Container::remove(child);
}

void OverlayHost::relayout() { queue_allocate(); }

std::size_t OverlayHost::openSheets() const {
  return std::count_if(_sheets.begin(), _sheets.end(), [](const auto& s) { return !s->closing; });
}

bool OverlayHost::dismissTopSheet() {
  for (auto it = _sheets.rbegin(); it != _sheets.rend(); ++it) {
    if (!(*it)->closing) {
      (*it)->sheet->dismiss();
      return true;
    }
  }
  return false;
}

bool OverlayHost::onKey(GdkEventKey* event) {
  // Escape closes the top sheet, else it is Back on the page, as Alt+Left is (with no sheet over it).
  if (event->keyval == GDK_KEY_Escape) return dismissTopSheet() || _navigator.goBack();
  const bool altLeft = (event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left) &&
                       (event->state & gtk_accelerator_get_default_mod_mask()) == GDK_MOD1_MASK;
  if (altLeft) return openSheets() == 0 && _navigator.goBack();
  SheetSlot* top = nullptr;
  for (auto& slot : _sheets) {
    if (!slot->closing) top = slot.get();
  }
  if (!top) return false;
  // Modal for the keyboard too: Tab moves round the top sheet only, never to the page beneath.
  bool tab = event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab;
  if (!tab) return false;
  bool back = event->keyval == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK);
  auto direction = back ? Gtk::DIR_TAB_BACKWARD : Gtk::DIR_TAB_FORWARD;
  Gtk::Widget* focus = _window ? _window->get_focus() : nullptr;
  bool inside = focus && (focus == &top->frame || focus->is_ancestor(top->frame));
  if (!inside || !top->frame.child_focus(direction)) {
    // Wrap round (or enter from outside); with nothing focusable in the sheet, focus nothing.
    if (_window) _window->unset_focus();
    if (!top->frame.child_focus(direction) && _window) _window->unset_focus();
  }
  return true;
}

async::Task<std::optional<std::any>> OverlayHost::presentSheet(std::unique_ptr<SheetBase> sheet) {
  auto done = openSheet(std::move(sheet));
  auto result = co_await done.wait();
  co_return result;
}

async::Completion<std::optional<std::any>> OverlayHost::openSheet(
    std::unique_ptr<SheetBase> sheet) {
  auto slot = std::make_unique<SheetSlot>();
  SheetSlot& s = *slot;
  s.sheet = std::move(sheet);
  s.owner = _navigator.top();
  if (s.owner) s.sheet->scope().follow(s.owner->scope());
  auto done = s.done;

  s.scrim.get_style_context()->add_class("scrim");
  s.scrim.set_name("sheet-scrim");
  s.scrim.set_opacity(0);
  s.scrimPress = s.scrim.signal_button_press_event().connect([&s](GdkEventButton*) {
    s.sheet->dismiss();
    return true;
  });

  s.frame.set_name("sheet:" + s.sheet->name());
  s.frame.get_style_context()->add_class("bottom-sheet");
  s.handle.get_style_context()->add_class("sheet-handle");
  s.handle.set_halign(Gtk::ALIGN_CENTER);
  s.column.pack_start(s.handle, Gtk::PACK_SHRINK);
  s.column.pack_start(s.sheet->widget(), Gtk::PACK_EXPAND_WIDGET);
  s.frame.add(s.column);
  s.frame.show_all();

  s.drag = Gtk::GestureDrag::create(s.frame);
  s.drag->signal_drag_begin().connect([&s](double, double) { s.dragStartRootY = pointerRootY(s.drag); });
  s.drag->signal_drag_update().connect([this, &s](double, double) {
    if (s.closing) return;
    s.dragOffset = std::max(0.0, pointerRootY(s.drag) - s.dragStartRootY);
    relayout();
  });
  s.drag->signal_drag_end().connect([this, &s](double, double) {
    if (s.closing) return;
    double height = std::max(1, s.frame.get_allocated_height());
    double offset = std::max(0.0, pointerRootY(s.drag) - s.dragStartRootY);
    s.dragOffset = 0;
    if (offset > height * kDragDismissShare) {
      // Slide out from where the finger left it.
      s.slide.setValue(std::max(0.0, 1 - offset / height));
      s.sheet->dismiss();
    } else {
      relayout();
    }
  });

  s.tick = s.slide.signalValue().connect([this, &s](double v) {
    s.scrim.set_opacity(v);
    relayout();
  });
  s.status = s.slide.signalStatus().connect([this, &s](Animation::Status st) {
    if (st == Animation::Status::dismissed && s.closing) slidOut(s);
  });
  s.sheet->_onClose = [this, &s](std::optional<std::any> result) {
    closeSlot(s, std::move(result));
  };

  add_overlay(s.scrim);
  add_overlay(s.frame);
  s.scrim.show();
  _sheets.push_back(std::move(slot));
  if (Gtk::Widget* first = s.sheet->firstFocus(); first && first->get_can_focus() && first->is_sensitive()) {
    first->grab_focus();
  } else if (!s.frame.child_focus(Gtk::DIR_TAB_FORWARD) && _window) {
    _window->unset_focus();
  }
  s.slide.forward();
  return done;
}

void OverlayHost::closeSlot(SheetSlot& s, std::optional<std::any> result) {
  if (s.closing) return;
  s.closing = true;
  // No tap, key or drag reaches the sheet's widgets while it slides out.
  s.frame.set_above_child(true);
  if (_window) {
    Gtk::Widget* focus = _window->get_focus();
    if (focus && focus->is_ancestor(s.frame)) _window->unset_focus();
  }
  // The caller has its answer at once; the slide-out goes on by itself.
  s.done.set(std::move(result));
  s.slide.reverse();
}

void OverlayHost::slidOut(SheetSlot& s) {
  auto it = std::find_if(_sheets.begin(), _sheets.end(), [&](const auto& p) { return p.get() == &s; });
  if (it == _sheets.end()) return;
  Gtk::Container::remove(s.scrim);
  Gtk::Container::remove(s.frame);
  _closedSheets.push_back(std::move(*it));
  _sheets.erase(it);
  // We are inside the slide animation's own status callback: the slot goes at the next idle.
  if (!_idle.connected()) {
    _idle = Glib::signal_idle().connect([this] {
      auto closed = std::move(_closedSheets);
      _closedSheets.clear();
      closed.clear();
      return false;
    });
  }
}

bool OverlayHost::place(Gtk::Widget* child, Gdk::Rectangle& allocation) {
  Gdk::Rectangle host(0, 0, get_allocated_width(), get_allocated_height());
  for (auto& [widget, placement] : _floating) {
    if (widget == child) {
      allocation = placement(host, *child);
      return true;
    }
  }
  for (auto& slot : _sheets) {
    SheetSlot& s = *slot;
    if (child == &s.scrim) {
      allocation = host;
      return true;
    }
    if (child == &s.frame) {
      int minimum = 0, natural = 0;
      s.frame.get_preferred_height_for_width(host.get_width(), minimum, natural);
      int height = std::min(std::max(minimum, natural),
                            static_cast<int>(host.get_height() * kMaxSheetShare));
      double shown = height * s.slide.value(curves::easeOutCubic) - s.dragOffset;
      allocation = Gdk::Rectangle(0, host.get_height() - static_cast<int>(shown),
                                  host.get_width(), height);
      return true;
    }
  }
  return false;
}

}  // namespace ui
