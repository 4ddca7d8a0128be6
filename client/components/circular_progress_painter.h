#pragma once
// The ring of the tablet subscription card: the full track, and over it the share `progress`
// of the circle from 12 o'clock clockwise.
#include <cairomm/context.h>

#include "platform/ui/color.h"

namespace client {

class CircularProgressPainter {
 public:
  CircularProgressPainter(double progress, ui::Color progressColor, ui::Color trackColor, double strokeWidth);

  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) const;
  bool shouldRepaint(const CircularProgressPainter& previous) const;

  double progress() const { return _progress; }

 private:
  double _progress;
  ui::Color _progressColor, _trackColor;
  double _strokeWidth;
};

}  // namespace client
