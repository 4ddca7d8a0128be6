/*
 * Draws the maps' land dots, markers, rings and labels onto a Cairo context supplied by the
 * caller. Nothing is remembered between calls: position, colours, scheme and pulse progress all
 * arrive as arguments. The grid and the dot map's marker go through the projection and draw
 * nothing for non-finite values, while the pulse ring and marker dot take finished pixel
 * positions. Small fill and stroke helpers serve both kinds of marker, and they leave the source
 * and line width changed for whatever is drawn next.
 */
#include "client/components/world_map/world_map_painters.h"

#include <cmath>
#include <numbers>

#include <gtkmm/widget.h>
#include <pangomm/layout.h>

#include "client/controllers/world_map/land_mask.h"
#include "platform/ui/curves.h"

namespace client::world_map {

namespace {

constexpr double kDotSpacing = 8;
constexpr double kDotRadius = 2.4;
// Wide enough for the pulse ring, which reaches 6 + 26 = 32 pixels plus half its 2-pixel line, so
// a marker just outside the view can still show part of its ring.
constexpr double kOffViewMargin = 40;

// The given alpha multiplies the colour's own: a colour with alpha 0.5 drawn at 0.5 ends up at
// 0.25.
void setMapSource(const Cairo::RefPtr<Cairo::Context>& cr, const ui::Color& c, double alpha) {
  cr->set_source_rgba(c.r, c.g, c.b, c.a * alpha);
}

void fillMapCircle(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double r) {
  cr->arc(x, y, r, 0, 2 * std::numbers::pi);
  cr->fill();
}

void strokeMapRing(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double r) {
  cr->set_line_width(2);
  cr->arc(x, y, r, 0, 2 * std::numbers::pi);
  cr->stroke();
}

}  // namespace

void paintDotGrid(const Cairo::RefPtr<Cairo::Context>& cr, const DotProjection& view, bool dark, const ui::Color& color) {
  if (!std::isfinite(view.latitude) || !std::isfinite(view.longitude) || !std::isfinite(view.zoom)) return;
  cr->save();
  cr->rectangle(0, 0, view.width, view.height);
  cr->clip();
  setMapSource(cr, color, dark ? 0.5 : 0.1);
  // Rounding up and looping with <= covers the far edge: a height of 103 gives 13 rows, so the
  // last centre is at y = 104 and its dot, starting at 101.6, is cut by the clip rather than
  // missing.
  const int rows = int(std::ceil(view.height / kDotSpacing));
  const int columns = int(std::ceil(view.width / kDotSpacing));
  for (int i = 0; i <= rows; ++i) {
    for (int j = 0; j <= columns; ++j) {
      const double x = kDotSpacing * j, y = kDotSpacing * i;
      const LatLng p = view.pointAt(x, y);
      if (!LandMask::isLandAt(p.latitude, p.longitude)) continue;
      // Starts a new subpath where the arc begins. Without it Cairo would join each dot to the one
      // before with a straight line, and the single fill would cover the space between them.
      cr->move_to(x + kDotRadius, y);
      cr->arc(x, y, kDotRadius, 0, 2 * std::numbers::pi);
    }
  }
  // One fill for all dots: a path of many circles costs far less than a fill each.
  cr->fill();
  cr->restore();
}

void paintDotMarker(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget, const DotProjection& view,
                    const LatLng& marker, bool dark, const ui::Color& color, double pulse, const std::string& label) {
  const auto [x, y] = view.positionOf(marker);
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  if (x < -kOffViewMargin || x > view.width + kOffViewMargin || y < -kOffViewMargin ||
      y > view.height + kOffViewMargin) {
    return;
  }
  if (pulse > 0) {
    // The eased value drives size and fading together: at 0.5 the ring has radius 19 and opacity
    // 0.15.
    const double e = ui::curves::easeOut(pulse);
    setMapSource(cr, color, 0.3 * (1 - e));
    strokeMapRing(cr, x, y, 6 + 26 * e);
  }
  // The glow is even out to 0.3 * 16 = 4.8 pixels, which the dot of radius 6 covers, then fades to
  // nothing at the rim so no edge shows.
  auto glow = Cairo::RadialGradient::create(x, y, 0, x, y, 16);
  glow->add_color_stop_rgba(0, color.r, color.g, color.b, 0.2);
  glow->add_color_stop_rgba(0.3, color.r, color.g, color.b, 0.2);
  glow->add_color_stop_rgba(1, color.r, color.g, color.b, 0);
  cr->set_source(glow);
  fillMapCircle(cr, x, y, 16);
  setMapSource(cr, color, 1);
  fillMapCircle(cr, x, y, 6);
  if (!label.empty()) paintMapLabel(cr, widget, label, x, y + 22, 160, 0, dark, false);
}

void paintPulseRing(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, const ui::Color& color, double pulse) {
  if (pulse <= 0) return;
  // Here the pulse is used as given, without easing: 0.5 gives radius 19 and opacity 0.175.
  setMapSource(cr, color, 0.35 * (1 - pulse));
  strokeMapRing(cr, x, y, 6 + 26 * pulse);
}

void paintMarkerDot(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, const ui::Color& color) {
  setMapSource(cr, color, 0.18);
  fillMapCircle(cr, x, y, 14);
  setMapSource(cr, color, 1);
  fillMapCircle(cr, x, y, 6);
}

void paintMapLabel(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget, const std::string& label, double x,
                   double top, double width, double boxHeight, bool dark, bool ellipsize) {
  auto layout = widget.create_pango_layout(label);
  Pango::FontDescription font = widget.get_pango_context()->get_font_description();
  // An absolute size is in device units, so the text stays 11 pixels whatever the font resolution.
  font.set_absolute_size(11 * PANGO_SCALE);
  font.set_weight(Pango::WEIGHT_MEDIUM);
  layout->set_font_description(font);
  layout->set_width(int(width * PANGO_SCALE));
  if (ellipsize) {
    layout->set_ellipsize(Pango::ELLIPSIZE_END);
  } else {
    layout->set_wrap(Pango::WRAP_WORD_CHAR);
  }
  // Only the first line is measured and drawn, so wrapped text below it takes no part in the
  // centring.
  auto line = layout->get_line(0);
  if (!line) return;
  Pango::Rectangle ink, logical;
  line->get_extents(ink, logical);
  const double baseline = layout->get_baseline() / double(PANGO_SCALE);
  const double lineLeft = logical.get_x() / double(PANGO_SCALE);
  cr->save();
  if (dark) {
    cr->set_source_rgba(1, 1, 1, 0.7);
  } else {
    cr->set_source_rgba(0, 0, 0, 0.54);
  }
  // A line alone is drawn from its own origin, so it is centred here rather than by the layout.
  const double lineWidth = logical.get_width() / double(PANGO_SCALE);
  const double lineHeight = logical.get_height() / double(PANGO_SCALE);
  const double textTop = boxHeight > 0 ? top + (boxHeight - lineHeight) / 2 : top;
  // A Pango line is drawn from its baseline, hence the added baseline. Taking off lineLeft centres
  // the text itself even when its logical box does not start at 0.
  cr->move_to(x - lineWidth / 2 - lineLeft, textTop + baseline);
  line->show_in_cairo_context(cr);
  cr->restore();
}

}  // namespace client::world_map
