/*
 * Sizes a scrolling column to its content and adapts it to whatever sheet and window it is put
 * into. The constructor builds the column with the handle on top and waits for the hierarchy
 * signal. When that arrives, onHierarchy restyles the surrounding frame, hides the host's handle
 * and follows the window's height through limitTo. The limit is kept in the scrolled window's own
 * maximum content height, which the height request reads back.
 */
#include "client/components/bottom_sheet_wrapper.h"

#include <algorithm>

#include <gtkmm/window.h>

#include "platform/ui/theme.h"

namespace client {
namespace {

std::string appSheetStyle(const ui::StyleContext& s) {
  const bool dark = s.scheme.dark();
  std::string css;
  css += ".bottom-sheet.app-sheet { background-color: " +
         (dark ? ui::Color::fromArgb(0xFF1A1A2E).css() : std::string("#ffffff")) +
         "; border-radius: " + s.px(20) + " " + s.px(20) + " 0 0; padding-bottom: 0; }\n";
  css += ".app-sheet-body { padding: " + s.px(20) + " " + s.px(20) + " " + s.px(16) + " " +
         s.px(20) + "; }\n";
  css += ".app-sheet-body.below-fixed-top { padding-top: 0; }\n";
  css += ".app-sheet-top { padding: " + s.px(20) + " " + s.px(20) + " 0 " + s.px(20) + "; }\n";
  css += ".app-sheet-handle { min-width: " + s.px(40) + "; min-height: " + s.px(4) +
         "; border-radius: " + s.px(2) + "; margin-bottom: " + s.px(16) + "; background-color: " +
         (dark ? "rgba(255,255,255,0.15)" : "rgba(0,0,0,0.10)") + "; }\n";
  css += "scrolledwindow.app-sheet-scroll, scrolledwindow.app-sheet-scroll viewport "
         "{ background: none; border: none; }\n";
  return css;
}

}  // namespace

BottomSheetWrapper::BottomSheetWrapper(bool keyboardAware) : _keyboardAware(keyboardAware) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("app-sheet", appSheetStyle);
    return true;
  }();
  (void)registered;
  set_name("bottom-sheet-wrapper");
  get_style_context()->add_class("app-sheet-scroll");
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Without this a scrolled window asks for little more than its minimum height, whatever its
  // content would need.
  set_propagate_natural_height(true);
  set_shadow_type(Gtk::SHADOW_NONE);

  _column.get_style_context()->add_class("app-sheet-body");
  _handle.set_name("app-sheet-handle");
  _handle.get_style_context()->add_class("app-sheet-handle");
  _handle.set_halign(Gtk::ALIGN_CENTER);
  _column.pack_start(_handle, Gtk::PACK_SHRINK);
  add(_column);
  show_all();
  // At construction there is no parent or window yet, so everything that depends on them waits for
  // this signal.
  _hierarchy = signal_hierarchy_changed().connect([this](Gtk::Widget*) { onHierarchy(); });
}

BottomSheetWrapper::~BottomSheetWrapper() = default;

Gtk::Box& BottomSheetWrapper::takeHandle() {
  // The parent test makes a second call harmless: the handle is then elsewhere and is just
  // returned. Removing it does not destroy it, as it is a member of this object.
  if (_handle.get_parent() == &_column) {
    _column.remove(_handle);
    _column.get_style_context()->add_class("below-fixed-top");
  }
  return _handle;
}

void BottomSheetWrapper::append(Gtk::Widget& child) {
  _column.pack_start(child, Gtk::PACK_SHRINK);
  child.show();
}

void BottomSheetWrapper::onHierarchy() {
  // The host's sheet frame around us takes our look; its own handle gives way to ours, which
  // scrolls with the content.
  for (Gtk::Widget* up = get_parent(); up; up = up->get_parent()) {
    auto context = up->get_style_context();
    // Only the nearest ancestor with this class is changed; the walk stops there. Frame classes
    // added later wait for the next hierarchy change.
    if (!context->has_class("bottom-sheet")) continue;
    context->add_class("app-sheet");
    for (const auto& name : _frameClasses) context->add_class(name);
    break;
  }
  if (auto* parent = dynamic_cast<Gtk::Container*>(get_parent())) {
    for (auto* sibling : parent->get_children()) {
      if (sibling != this && sibling->get_style_context()->has_class("sheet-handle")) {
        sibling->hide();
        // Hiding alone would be undone by a later show_all on the frame.
        sibling->set_no_show_all(true);
      }
    }
  }
  // Dropped before looking for the new window, so a sheet that was moved or taken out no longer
  // follows the old one. Outside a window get_toplevel gives some other widget, and the cast then
  // fails.
  _windowSize.disconnect();
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
    // A window that has not been laid out yet reports an allocated height of 1, so its own idea of
    // its height is used instead.
    limitTo(window->get_allocated_height() > 1 ? window->get_allocated_height()
                                               : window->get_height());
    _windowSize = window->signal_size_allocate().connect(
        [this](Gtk::Allocation& a) { limitTo(a.get_height()); });
  }
}

Gtk::SizeRequestMode BottomSheetWrapper::get_request_mode_vfunc() const {
  return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

void BottomSheetWrapper::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  // Asked for the minimum; the natural height it gives is replaced below.
  Gtk::ScrolledWindow::get_preferred_height_vfunc(minimum, natural);
  int columnMinimum = 0, columnNatural = 0;
  _column.get_preferred_height_for_width(width, columnMinimum, columnNatural);
  const int limit = get_max_content_height();
  // With a limit of 850, a column of 1200 gives 850 and scrolls, and one of 300 gives 300. While
  // no limit is set the value is not positive and the column's full height counts. The last step
  // keeps the natural height from falling below the minimum, which GTK requires.
  natural = limit > 0 ? std::min(columnNatural, limit) : columnNatural;
  natural = std::max(natural, minimum);
}

void BottomSheetWrapper::limitTo(int windowHeight) {
  // A window 1000 high gives a limit of 850, and fractions are cut off. This runs on each
  // allocation of the window, so the property is touched only when the limit differs, while the
  // signal goes out every time.
  const int limit = static_cast<int>(windowHeight * maxHeightShare);
  if (limit > 0 && get_max_content_height() != limit) set_max_content_height(limit);
  _windowHeight.emit(windowHeight);
}

}  // namespace client
