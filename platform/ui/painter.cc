#include "platform/ui/painter.h"

#include <cmath>

#include "platform/ui/theme.h"

namespace ui {

Painter::Painter(double logicalWidth, double logicalHeight)
    : _width(logicalWidth), _height(logicalHeight) {
  set_has_window(false);
  _themeChanged = Theme::instance().signalChanged().connect([this] { queue_resize(); });
}

// Every gtkmm widget class lets go of its C instance in its own destructor, while the object is
// still of its type; Gtk::Widget alone leaves it to Gtk::Object's. A widget derived from
// Gtk::Widget itself would reach its container's remove handler as a bare Gtk::Object: gtkmm
// hands the container no widget, the container keeps the C child (a GtkBin says so, a GtkBox not
// even that) and the child outlives the C++ object it belonged to. Letting go here, as the gtkmm
// classes do, takes the painter out of its container like any other widget.
Painter::~Painter() { destroy_(); }

void Painter::setLogicalSize(double width, double height) {
  _width = width;
  _height = height;
  queue_resize();
}

bool Painter::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  double f = Theme::instance().scale();
  cr->save();
  cr->scale(f, f);
  paint(cr, get_allocated_width() / f, get_allocated_height() / f);
  cr->restore();
  return false;
}

Gtk::SizeRequestMode Painter::get_request_mode_vfunc() const {
  return Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

void Painter::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(_width * Theme::instance().scale()));
}

void Painter::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(_height * Theme::instance().scale()));
}

void roundedRectPath(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

}  // namespace ui
