#pragma once
// The world map's drawing, shared by its two views: the land dots, the dot map's marker with
// its ring, glow and label, and the tile map's ring and dot. All in logical pixels.
#include <string>

#include <cairomm/context.h>
#include <glibmm/refptr.h>

#include "client/controllers/world_map/map_view_rules.h"
#include "platform/ui/color.h"

namespace Gtk {
class Widget;
}

namespace client::world_map {

inline constexpr std::uint32_t kActiveMarkerArgb = 0xFF4CAF50;

// Dots of radius 2.4 every 8 pixels where the grid point is land; the colour at 50 % opacity
// in the dark scheme, 10 % in the light one. Clips to the view.
void paintDotGrid(const Cairo::RefPtr<Cairo::Context>& cr, const DotProjection& view, bool dark, const ui::Color& color);

// The dot map's marker at `marker` (nothing when it lies more than 40 pixels outside the view):
// a ring while the pulse runs, a glow, the dot and, below, the label on one line.
void paintDotMarker(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget, const DotProjection& view,
                    const LatLng& marker, bool dark, const ui::Color& color, double pulse, const std::string& label);

// The tile map's ring (a 64-pixel box) and dot (a 36-pixel box), centred on (x, y).
void paintPulseRing(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, const ui::Color& color, double pulse);
void paintMarkerDot(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, const ui::Color& color);

// One line of 11-pixel medium text, white at 70 % (dark) or black at 54 % (light), centred on
// x within `width`, its top at `top` (centred down a box of `boxHeight` when that is above 0).
// With `ellipsize` a long label ends in "…"; without, only what fits on the first line is drawn.
void paintMapLabel(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget, const std::string& label, double x,
                   double top, double width, double boxHeight, bool dark, bool ellipsize);

}  // namespace client::world_map
