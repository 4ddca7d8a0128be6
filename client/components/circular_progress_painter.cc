/*
 * Strokes a whole circle in the track colour, then an arc of the same circle in the progress
 * colour, which covers the track where the two overlap. The values are fixed at construction, so a
 * new progress means a new painter, and shouldRepaint compares it with the one before.
 */
#include "client/components/circular_progress_painter.h"

#include <algorithm>
#include <cmath>

namespace client {

CircularProgressPainter::CircularProgressPainter(double progress, ui::Color progressColor, ui::Color trackColor,
                                                 double strokeWidth)
    : _progress(progress), _progressColor(progressColor), _trackColor(trackColor), _strokeWidth(strokeWidth) {}

void CircularProgressPainter::paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) const {
  const double cx = width / 2, cy = height / 2;
  // A stroke lies half on each side of its path: a width of 100 with a stroke of 8 gives a radius
  // of 46, so the outer edge ends at 50.
  const double radius = (width - _strokeWidth) / 2;
  if (radius <= 0) return;
  cr->save();
  cr->set_line_width(_strokeWidth);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->begin_new_path();
  cr->arc(cx, cy, radius, 0, 2 * M_PI);
  cr->set_source_rgba(_trackColor.r, _trackColor.g, _trackColor.b, _trackColor.a);
  cr->stroke();
  if (_progress > 0) {
    const double share = std::clamp(_progress, 0.0, 1.0);
    // Cairo's angle 0 points right and grows clockwise: a share of 0.25 runs from the top to 3
    // o'clock.
    const double start = -M_PI / 2;
    cr->begin_new_path();
    cr->arc(cx, cy, radius, start, start + share * 2 * M_PI);
    cr->set_source_rgba(_progressColor.r, _progressColor.g, _progressColor.b, _progressColor.a);
    cr->stroke();
  }
  cr->restore();
}

bool CircularProgressPainter::shouldRepaint(const CircularProgressPainter& previous) const {
  return _progress != previous._progress || !(_progressColor == previous._progressColor) ||
         !(_trackColor == previous._trackColor);
}

}  // namespace client
