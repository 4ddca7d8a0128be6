/*
 * Builds easing functions that clamp progress to 0..1 before mapping it. The named curves are set
 * up during static initialisation, so static initialisers in other source files must not call
 * them.
 */
#include "platform/ui/curves.h"

#include <algorithm>
#include <cmath>

namespace ui {

Curve cubicBezier(double x1, double y1, double x2, double y2) {
  return [=](double t) {
    t = std::clamp(t, 0.0, 1.0);
    if (t == 0 || t == 1) return t;
    auto at = [](double a, double b, double m) {
      return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
    };
    // Bisection on x(m) = t: monotone for control x in 0..1, and plenty fast for a few dozen
    // frames a second.
    double lo = 0, hi = 1, m = t;
    // Each pass halves the interval, so 40 passes bound the work. For easeInOut at t = 0.5 the
    // first midpoint already gives x = 0.5, and y is 0.5 too.
    for (int i = 0; i < 40; ++i) {
      m = (lo + hi) / 2;
      double x = at(x1, x2, m);
      if (std::fabs(x - t) < 1e-7) break;
      (x < t ? lo : hi) = m;
    }
    return at(y1, y2, m);
  };
}

namespace curves {
const Curve linear = [](double t) { return std::clamp(t, 0.0, 1.0); };
const Curve ease = cubicBezier(0.25, 0.1, 0.25, 1.0);
const Curve easeIn = cubicBezier(0.42, 0.0, 1.0, 1.0);
const Curve easeOut = cubicBezier(0.0, 0.0, 0.58, 1.0);
const Curve easeInOut = cubicBezier(0.42, 0.0, 0.58, 1.0);
const Curve easeInCubic = cubicBezier(0.55, 0.055, 0.675, 0.19);
const Curve easeOutCubic = cubicBezier(0.215, 0.61, 0.355, 1.0);
const Curve easeInOutCubic = cubicBezier(0.645, 0.045, 0.355, 1.0);
const Curve fastOutSlowIn = cubicBezier(0.4, 0.0, 0.2, 1.0);
const Curve decelerate = [](double t) {
  t = std::clamp(t, 0.0, 1.0);
  // Quadratic ease-out: t = 0.5 gives 1 - 0.25 = 0.75.
  return 1 - (1 - t) * (1 - t);
};
}  // namespace curves

}  // namespace ui
