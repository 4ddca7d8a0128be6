#pragma once
// The small pictures the node and mode widgets share, drawn with cairo so that they follow the
// interface scale and the colour scheme: each fills a square of the given size about a centre.
#include <cairomm/context.h>

#include "platform/ui/color.h"
#include "platform/ui/painter.h"

namespace client {

enum class IconShape {
  globe,
  bolt,
  chevronRight,
  speed,
  check,
  route,
  question,
  // The subscription cards and the offline banner.
  refresh,
  clock,
  warning,
  rocket,
  dataUsage,
  premium,
  cloudOff,
  // The notices.
  checkCircle,
  crossCircle,
  megaphone,
  chevronDown,
};

// Draws the shape in `color`, centred on (cx, cy), `size` logical pixels square.
void drawIcon(const Cairo::RefPtr<Cairo::Context>& cr, IconShape shape, double cx, double cy, double size,
              const ui::Color& color);

// One icon as a widget.
class LineIcon : public ui::Painter {
 public:
  LineIcon(IconShape shape, double size);

  void set(IconShape shape, ui::Color color);
  void setSize(double size);

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override;

 private:
  IconShape _shape;
  double _size;
  ui::Color _color;
};

}  // namespace client
