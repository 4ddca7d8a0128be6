#pragma once
#include <functional>

namespace ui {

// An easing curve: maps linear progress 0..1 to eased progress (0 → 0, 1 → 1).
using Curve = std::function<double(double)>;

// A CSS-style cubic Bézier from (0,0) to (1,1) through the control points (x1,y1) and (x2,y2).
Curve cubicBezier(double x1, double y1, double x2, double y2);

namespace curves {
extern const Curve linear;
extern const Curve ease;
extern const Curve easeIn;
extern const Curve easeOut;
extern const Curve easeInOut;
extern const Curve easeInCubic;
extern const Curve easeOutCubic;
extern const Curve easeInOutCubic;
extern const Curve fastOutSlowIn;
extern const Curve decelerate;
}  // namespace curves

}  // namespace ui
