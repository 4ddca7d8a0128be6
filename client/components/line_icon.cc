/*
 * Draws small icons as Cairo paths whose points are fractions of half the icon's size, measured
 * from its centre, so that a shape scales as a whole. drawIcon sets one pen and colour for all
 * shapes, and the chosen case builds its path and strokes or fills it. LineIcon is the widget
 * around it: it keeps shape, size and colour, and its paint hands them to drawIcon. Its setters
 * return early when nothing changes.
 */
#include "client/components/line_icon.h"

#include <cmath>

namespace client {

void drawIcon(const Cairo::RefPtr<Cairo::Context>& cr, IconShape shape, double cx, double cy, double size,
              const ui::Color& color) {
  // The y axis points down: cy - s is the top of the icon's box and cy + s its foot.
  const double s = size / 2;
  // A size of 24 gives a line of 2; at 12 the quotient would be 1, and the floor of 1.2 keeps the
  // line from getting too faint.
  const double line = std::max(1.2, size / 12);
  cr->save();
  cr->set_source_rgba(color.r, color.g, color.b, color.a);
  cr->set_line_width(line);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  // Whatever was drawn before (text leaves a current point) must not join the first stroke.
  cr->begin_new_path();
  switch (shape) {
    case IconShape::globe: {
      // The rim, the equator and one meridian.
      const double r = s - line / 2;
      // The radius is half a line short of the box, so the rim's outer edge just touches it: at
      // size 24, 11 plus half the line of 2 is 12.
      cr->arc(cx, cy, r, 0, 2 * M_PI);
      cr->stroke();
      cr->move_to(cx - r, cy);
      cr->line_to(cx + r, cy);
      cr->stroke();
      cr->save();
      cr->translate(cx, cy);
      cr->scale(0.45, 1.0);
      cr->arc(0, 0, r, 0, 2 * M_PI);
      // The squeeze ends before the stroke: the path keeps its narrow shape, while the pen stays
      // round. Stroked under the scale, the meridian's sides would be thinned to 0.45 of the line.
      cr->restore();
      cr->stroke();
      break;
    }
    case IconShape::bolt:
      // The six points form pairs mirrored through the centre, such as (0.15, -1) and (-0.15, 1),
      // so a point that is moved needs its partner moved too.
      cr->move_to(cx + s * 0.15, cy - s);
      cr->line_to(cx - s * 0.6, cy + s * 0.12);
      cr->line_to(cx - s * 0.02, cy + s * 0.12);
      cr->line_to(cx - s * 0.15, cy + s);
      cr->line_to(cx + s * 0.6, cy - s * 0.12);
      cr->line_to(cx + s * 0.02, cy - s * 0.12);
      cr->close_path();
      cr->fill();
      break;
    case IconShape::chevronRight:
      cr->move_to(cx - s * 0.25, cy - s * 0.5);
      cr->line_to(cx + s * 0.25, cy);
      cr->line_to(cx - s * 0.25, cy + s * 0.5);
      cr->stroke();
      break;
    case IconShape::speed: {
      // A gauge: the upper arc and its needle.
      const double r = s * 0.85;
      // Angles grow clockwise, so going from pi to 2 pi passes over the top. The centre is lowered
      // by a quarter of s because only the upper half is drawn.
      cr->arc(cx, cy + s * 0.25, r, M_PI, 2 * M_PI);
      cr->stroke();
      cr->move_to(cx, cy + s * 0.25);
      // The needle's tip is about 0.81 r from the hub, so it stops short of the arc.
      cr->line_to(cx + r * 0.55, cy + s * 0.25 - r * 0.6);
      cr->stroke();
      cr->arc(cx, cy + s * 0.25, line * 1.2, 0, 2 * M_PI);
      cr->fill();
      break;
    }
    case IconShape::check:
      cr->move_to(cx - s * 0.6, cy);
      cr->line_to(cx - s * 0.15, cy + s * 0.45);
      cr->line_to(cx + s * 0.65, cy - s * 0.45);
      cr->stroke();
      break;
    case IconShape::route:
      // One road splitting in two.
      cr->move_to(cx, cy + s * 0.9);
      cr->line_to(cx, cy);
      cr->line_to(cx - s * 0.6, cy - s * 0.6);
      // Starts a second line at the fork; without it the right branch would be drawn from the tip
      // of the left one.
      cr->move_to(cx, cy);
      cr->line_to(cx + s * 0.6, cy - s * 0.6);
      cr->stroke();
      cr->arc(cx - s * 0.6, cy - s * 0.6, line * 1.3, 0, 2 * M_PI);
      cr->fill();
      cr->arc(cx + s * 0.6, cy - s * 0.6, line * 1.3, 0, 2 * M_PI);
      cr->fill();
      break;
    case IconShape::question: {
      const double r = s - line / 2;
      cr->arc(cx, cy, r, 0, 2 * M_PI);
      cr->stroke();
      // The hook runs from just above the left side, over the top, to the lower right (198 to 405
      // degrees); the line then joins its end to the stem in the middle.
      cr->arc(cx, cy - s * 0.2, s * 0.3, M_PI * 1.1, M_PI * 2.25);
      cr->line_to(cx, cy + s * 0.2);
      cr->stroke();
      cr->arc(cx, cy + s * 0.5, line * 0.8, 0, 2 * M_PI);
      cr->fill();
      break;
    }
    case IconShape::refresh: {
      // Most of a circle, its open end carrying the arrow head.
      const double r = s * 0.72;
      // The arc covers about 310 degrees from the top and ends at the upper left, leaving a gap of
      // some 50 degrees.
      const double end = -M_PI / 2 + 1.72 * M_PI;
      cr->arc(cx, cy, r, -M_PI / 2, end);
      cr->stroke();
      const double hx = cx + r * std::cos(end), hy = cy + r * std::sin(end);
      const double head = s * 0.38;
      cr->move_to(hx - head, hy - head * 0.15);
      cr->line_to(hx, hy);
      cr->line_to(hx + head * 0.2, hy - head);
      cr->stroke();
      break;
    }
    case IconShape::clock: {
      const double r = s - line / 2;
      cr->arc(cx, cy, r, 0, 2 * M_PI);
      cr->stroke();
      // One line bent at the centre makes both hands, one to 12 o'clock and one to about 4.
      cr->move_to(cx, cy - r * 0.55);
      cr->line_to(cx, cy);
      cr->line_to(cx + r * 0.42, cy + r * 0.28);
      cr->stroke();
      break;
    }
    case IconShape::warning:
      cr->move_to(cx, cy - s * 0.85);
      cr->line_to(cx + s * 0.92, cy + s * 0.75);
      cr->line_to(cx - s * 0.92, cy + s * 0.75);
      cr->close_path();
      cr->stroke();
      cr->move_to(cx, cy - s * 0.25);
      cr->line_to(cx, cy + s * 0.22);
      cr->stroke();
      cr->arc(cx, cy + s * 0.48, line * 0.8, 0, 2 * M_PI);
      cr->fill();
      break;
    case IconShape::rocket:
      // The body pointing up and right, two fins and a window.
      cr->save();
      cr->translate(cx, cy);
      cr->rotate(M_PI / 4);
      // The points are those of a rocket standing upright; the rotation above tilts them all by 45
      // degrees.
      cr->move_to(0, -s * 0.95);
      cr->curve_to(s * 0.42, -s * 0.6, s * 0.4, s * 0.2, s * 0.28, s * 0.5);
      cr->line_to(-s * 0.28, s * 0.5);
      cr->curve_to(-s * 0.4, s * 0.2, -s * 0.42, -s * 0.6, 0, -s * 0.95);
      cr->close_path();
      cr->move_to(-s * 0.3, s * 0.1);
      cr->line_to(-s * 0.6, s * 0.55);
      cr->line_to(-s * 0.28, s * 0.5);
      cr->move_to(s * 0.3, s * 0.1);
      cr->line_to(s * 0.6, s * 0.55);
      cr->line_to(s * 0.28, s * 0.5);
      // A short line behind the tail, apart from the body.
      cr->move_to(0, s * 0.55);
      cr->line_to(0, s * 0.9);
      cr->restore();
      cr->stroke();
      cr->save();
      cr->translate(cx, cy);
      // The restore before the stroke dropped the tilt, so the window needs the same transform
      // again to land on the body.
      cr->rotate(M_PI / 4);
      cr->arc(0, -s * 0.3, s * 0.14, 0, 2 * M_PI);
      cr->restore();
      cr->fill();
      break;
    case IconShape::dataUsage: {
      // A ring with one share of it filled in.
      const double r = s * 0.82;
      cr->arc(cx, cy, r, 0, 2 * M_PI);
      cr->stroke();
      cr->move_to(cx, cy);
      // Cairo joins the centre to the start of the arc with a line, and closing the path adds the
      // other edge: a quarter wedge from 12 to 3 o'clock.
      cr->arc(cx, cy, r, -M_PI / 2, 0);
      cr->close_path();
      cr->fill();
      break;
    }
    case IconShape::premium:
      // A crown.
      cr->move_to(cx - s * 0.85, cy + s * 0.55);
      cr->line_to(cx - s * 0.85, cy - s * 0.45);
      cr->line_to(cx - s * 0.4, cy);
      cr->line_to(cx, cy - s * 0.7);
      cr->line_to(cx + s * 0.4, cy);
      cr->line_to(cx + s * 0.85, cy - s * 0.45);
      cr->line_to(cx + s * 0.85, cy + s * 0.55);
      cr->close_path();
      cr->stroke();
      break;
    case IconShape::cloudOff:
      // A cloud crossed out.
      cr->move_to(cx - s * 0.55, cy + s * 0.45);
      // Each arc is joined to the end of the one before, so the three bumps form one outline. The
      // outer two meet the base at the same height, 0.1 + 0.35 and 0.12 + 0.33 both being 0.45,
      // which keeps the base flat.
      cr->arc(cx - s * 0.5, cy + s * 0.1, s * 0.35, M_PI / 2, M_PI * 1.5);
      cr->arc(cx, cy - s * 0.15, s * 0.45, M_PI, M_PI * 1.95);
      cr->arc(cx + s * 0.5, cy + s * 0.12, s * 0.33, -M_PI / 2, M_PI / 2);
      cr->close_path();
      cr->stroke();
      cr->move_to(cx - s * 0.85, cy - s * 0.85);
      cr->line_to(cx + s * 0.85, cy + s * 0.85);
      cr->stroke();
      break;
    case IconShape::checkCircle:
    case IconShape::crossCircle: {
      // A filled disc with the mark cut out of it, in a group of its own so that the cut shows
      // what lies beneath.
      const double r = s - line / 4;
      cr->push_group();
      cr->arc(cx, cy, r, 0, 2 * M_PI);
      cr->fill();
      // From here the pen erases the disc whatever its colour; outside the group it would also
      // wipe out the picture behind the icon.
      cr->set_operator(Cairo::OPERATOR_CLEAR);
      cr->set_line_width(std::max(1.2, size / 9));
      if (shape == IconShape::checkCircle) {
        cr->move_to(cx - s * 0.45, cy + s * 0.02);
        cr->line_to(cx - s * 0.1, cy + s * 0.36);
        cr->line_to(cx + s * 0.48, cy - s * 0.3);
      } else {
        cr->move_to(cx - s * 0.34, cy - s * 0.34);
        cr->line_to(cx + s * 0.34, cy + s * 0.34);
        cr->move_to(cx + s * 0.34, cy - s * 0.34);
        cr->line_to(cx - s * 0.34, cy + s * 0.34);
      }
      cr->stroke();
      // Ending the group also brings back the operator from before it, so the paint below lays the
      // disc down instead of clearing.
      cr->pop_group_to_source();
      cr->paint();
      break;
    }
    case IconShape::megaphone:
      // The horn opening to the right, its mouthpiece and the handle below.
      cr->move_to(cx - s * 0.75, cy - s * 0.28);
      cr->line_to(cx - s * 0.3, cy - s * 0.28);
      cr->line_to(cx + s * 0.6, cy - s * 0.8);
      cr->line_to(cx + s * 0.6, cy + s * 0.55);
      cr->line_to(cx - s * 0.3, cy + s * 0.12);
      cr->line_to(cx - s * 0.75, cy + s * 0.12);
      cr->close_path();
      cr->stroke();
      cr->move_to(cx - s * 0.45, cy + s * 0.12);
      cr->line_to(cx - s * 0.3, cy + s * 0.75);
      cr->stroke();
      // A short upright line in front of the horn, not joined to it.
      cr->move_to(cx + s * 0.85, cy - s * 0.3);
      cr->line_to(cx + s * 0.85, cy + s * 0.05);
      cr->stroke();
      break;
    case IconShape::chevronDown:
      cr->move_to(cx - s * 0.5, cy - s * 0.22);
      cr->line_to(cx, cy + s * 0.28);
      cr->line_to(cx + s * 0.5, cy - s * 0.22);
      cr->stroke();
      break;
  }
  // Gives the caller its pen and colour back. Cairo does not save the path with them, but each
  // shape has used up its own by now.
  cr->restore();
}

LineIcon::LineIcon(IconShape shape, double size) : ui::Painter(size, size), _shape(shape), _size(size) {}

void LineIcon::set(IconShape shape, ui::Color color) {
  if (shape == _shape && color == _color) return;
  _shape = shape;
  _color = color;
  queue_draw();
}

void LineIcon::setSize(double size) {
  if (size == _size) return;
  _size = size;
  setLogicalSize(size, size);
}

void LineIcon::paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) {
  // The smaller side sets the size, so the icon stays whole and centred: 30 by 20 gives an icon of
  // 20 around (15, 10).
  drawIcon(cr, _shape, width / 2, height / 2, std::min(width, height), _color);
}

}  // namespace client
