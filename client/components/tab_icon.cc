/*
 * Builds cairo paths on a fixed 24 by 24 grid and paints them in one colour. set() stores the look
 * and queues a redraw; paint() then maps the grid onto the widget's box and picks the path by
 * shape. The path helpers only append to the current path, and paint() decides between fill and
 * stroke.
 */
#include "client/components/tab_icon.h"

#include <cmath>

namespace client {
namespace {

void housePath(const Cairo::RefPtr<Cairo::Context>& cr) {
  cr->move_to(12, 3.2);
  cr->line_to(3, 10.8);
  cr->line_to(5.4, 10.8);
  cr->line_to(5.4, 20.5);
  cr->line_to(10, 20.5);
  cr->line_to(10, 14.8);
  cr->line_to(14, 14.8);
  cr->line_to(14, 20.5);
  cr->line_to(18.6, 20.5);
  cr->line_to(18.6, 10.8);
  cr->line_to(21, 10.8);
  cr->close_path();
}

void bagBody(const Cairo::RefPtr<Cairo::Context>& cr) {
  ui::roundedRectPath(cr, 4.5, 8, 15, 12.5, 2.2);
}

// Eight teeth, one every 45 degrees, each from four points at the inner, outer, outer and inner
// radius. The first starts at angle -0.30 on radius 7.6; straight lines bridge the gaps.
void gearPath(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double cx = 12, cy = 12, outer = 10, inner = 7.6;
  for (int i = 0; i < 8; ++i) {
    const double mid = i * M_PI / 4;
    const double a[] = {mid - 0.30, mid - 0.17, mid + 0.17, mid + 0.30};
    const double r[] = {inner, outer, outer, inner};
    for (int k = 0; k < 4; ++k) {
      const double px = cx + r[k] * std::cos(a[k]), py = cy + r[k] * std::sin(a[k]);
      if (i == 0 && k == 0) cr->move_to(px, py);
      else cr->line_to(px, py);
    }
  }
  cr->close_path();
}

}  // namespace

TabIcon::TabIcon(Shape shape) : ui::Painter(24, 24), _shape(shape) {}

void TabIcon::set(bool filled, ui::Color color, double grow) {
  if (filled == _filled && color == _color && grow == _grow) return;
  _filled = filled;
  _color = color;
  _grow = grow;
  queue_draw();
}

void TabIcon::paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) {
  // Drawn at its natural 24 in the middle of its box, grown about the centre.
  cr->translate(width / 2, height / 2);
  // The shorter side decides, so the proportions stay: a 48 by 30 box at grow 1 scales by 1.25.
  cr->scale(_grow * std::min(width, height) / 24, _grow * std::min(width, height) / 24);
  cr->translate(-12, -12);
  cr->set_source_rgba(_color.r, _color.g, _color.b, _color.a);
  cr->set_line_width(1.8);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  switch (_shape) {
    case Shape::home:
      housePath(cr);
      if (_filled) cr->fill();
      else cr->stroke();
      break;
    case Shape::bag:
      bagBody(cr);
      if (_filled) cr->fill();
      else cr->stroke();
      // The handle is stroked in both forms; the call above has already cleared the body's path.
      cr->move_to(8.5, 10.5);
      cr->line_to(8.5, 6.8);
      cr->arc(12, 6.8, 3.5, M_PI, 2 * M_PI);
      cr->line_to(15.5, 10.5);
      cr->stroke();
      break;
    case Shape::gear:
      gearPath(cr);
      // Without a new sub-path, cairo would join the gear's outline to the hole with a line.
      cr->begin_new_sub_path();
      cr->arc_negative(12, 12, 3.2, 2 * M_PI, 0);
      if (_filled) {
        // Even-odd leaves the inner circle unpainted, as a point there lies inside two outlines.
        cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
        cr->fill();
      } else {
        cr->stroke();
      }
      break;
  }
}

}  // namespace client
