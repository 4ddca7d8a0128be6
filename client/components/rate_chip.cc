/*
 * Draws a short label centred on a rounded pill and sizes itself to fit. A change of label or font
 * size goes through measure(), which sets the widget's size, while paint() lays the text out
 * afresh and reads the theme's colour at each draw. Both use layout(), so the measured and the
 * drawn text agree.
 */
#include "client/components/rate_chip.h"

#include <cmath>

#include <pangomm/layout.h>

#include "platform/ui/painter.h"
#include "platform/ui/theme.h"

namespace client {

// The 1 by 1 size is only a start; measure() replaces it at once.
RateChip::RateChip(std::string label, double fontSize) : ui::Painter(1, 1), _label(std::move(label)), _fontSize(fontSize) {
  set_name("rate-chip");
  measure();
}

void RateChip::set(std::string label, double fontSize) {
  if (label == _label && fontSize == _fontSize) return;
  _label = std::move(label);
  _fontSize = fontSize;
  measure();
  queue_draw();
}

// Laid out in logical pixels: the painter's context is already scaled.
Glib::RefPtr<Pango::Layout> RateChip::layout() {
  auto text = create_pango_layout(_label);
  Pango::FontDescription font = get_pango_context()->get_font_description();
  font.set_absolute_size(_fontSize * PANGO_SCALE);
  font.set_weight(Pango::WEIGHT_SEMIBOLD);
  text->set_font_description(font);
  return text;
}

void RateChip::measure() {
  int w = 0, h = 0;
  layout()->get_pixel_size(w, h);
  (void)h;
  // Only the width follows the text. At font size 10, a text 24 wide gives 24 + 12 = 36, and the
  // height is 15.8 rounded up to 16.
  setLogicalSize(std::ceil(w + 1.2 * _fontSize), std::ceil(1.3 * _fontSize + 0.28 * _fontSize));
}

void RateChip::paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) {
  const ui::Color primary = ui::Theme::instance().scheme().primary;
  const double r = height / 2;
  ui::roundedRectPath(cr, 0, 0, width, height, r);
  cr->set_source_rgba(primary.r, primary.g, primary.b, primary.a * 0.10);
  cr->fill();
  auto text = layout();
  int w = 0, h = 0;
  text->get_pixel_size(w, h);
  cr->move_to((width - w) / 2, (height - h) / 2);
  cr->set_source_rgba(primary.r, primary.g, primary.b, primary.a);
  text->show_in_cairo_context(cr);
}

}  // namespace client
