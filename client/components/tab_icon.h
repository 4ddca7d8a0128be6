#pragma once
#include "platform/ui/color.h"
#include "platform/ui/painter.h"

namespace client {

// The dashboard's tab pictures, drawn so that each has a filled form (selected) and an
// outlined one: a house, a shopping bag and a gear, 24 logical pixels square.
class TabIcon : public ui::Painter {
 public:
  enum class Shape { home, bag, gear };

  explicit TabIcon(Shape shape);

  // `grow` enlarges the picture about its centre (1.0 at rest).
  void set(bool filled, ui::Color color, double grow);
  bool filled() const { return _filled; }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override;

 private:
  Shape _shape;
  bool _filled = false;
  ui::Color _color;
  double _grow = 1.0;
};

}  // namespace client
