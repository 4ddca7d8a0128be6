#pragma once
#include <gtkmm/widget.h>

#include "platform/ui/scoped_connection.h"

namespace ui {

// Base of custom-drawn widgets. It has no window of its own; subclasses paint in logical
// pixels: the context comes already scaled by the interface scale factor, and the size handed
// to paint() is the allocation divided by it.
class Painter : public Gtk::Widget {
 public:
  // The natural size in logical pixels.
  Painter(double logicalWidth, double logicalHeight);
  ~Painter() override;

  void setLogicalSize(double width, double height);

 protected:
  virtual void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) = 0;

  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  double _width, _height;
  ScopedConnection _themeChanged;
};

// Adds a rectangle with rounded corners of radius r to the path, as one closed sub-path.
void roundedRectPath(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r);

}  // namespace ui
