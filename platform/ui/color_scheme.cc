#include "platform/ui/color_scheme.h"

#include <algorithm>

namespace ui {
namespace {

double contrast(const Color& a, const Color& b) {
  double la = a.luminance(), lb = b.luminance();
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

Color contrastingText(const Color& background) {
  Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
  // White wherever it still reads: saturated mid-tones (the greens and corals seeds tend to be)
  // carry white labels, even though black would win the contrast ratio; only light colours such
  // as yellows get black.
  return contrast(background, white) >= 2.5 ? white : black;
}

ColorScheme ColorScheme::fromSeed(const Color& seed, Brightness brightness) {
  const double h = seed.hue();
  const double s = seed.saturation();
  // Neutral roles keep a trace of the seed's hue so that greys do not look foreign next to it.
  const double ns = std::min(s, 0.6) * 0.12;
  const double ss = s * 0.35;
  auto hsl = [h](double sat, double light) { return Color::fromHsl(h, sat, light); };

  ColorScheme c;
  c.brightness = brightness;
  c.primary = Color{seed.r, seed.g, seed.b, 1};
  c.onPrimary = contrastingText(c.primary);
  c.shadow = Color{0, 0, 0, 1};
  c.scrim = Color{0, 0, 0, 1};
  if (brightness == Brightness::light) {
    c.primaryContainer = hsl(s * 0.9, 0.90);
    c.onPrimaryContainer = hsl(s, 0.14);
    c.secondary = hsl(ss, 0.40);
    c.onSecondary = Color{1, 1, 1, 1};
    c.secondaryContainer = hsl(ss, 0.90);
    c.onSecondaryContainer = hsl(ss, 0.12);
    c.error = Color::fromArgb(0xFFB3261E);
    c.onError = Color::fromArgb(0xFFFFFFFF);
    c.errorContainer = Color::fromArgb(0xFFF9DEDC);
    c.onErrorContainer = Color::fromArgb(0xFF410E0B);
    c.surface = hsl(ns, 0.985);
    c.onSurface = hsl(ns, 0.11);
    c.surfaceVariant = hsl(ns * 1.5, 0.90);
    c.onSurfaceVariant = hsl(ns * 1.5, 0.30);
    c.surfaceContainer = hsl(ns, 0.95);
    c.outline = hsl(ns, 0.47);
    c.outlineVariant = hsl(ns, 0.80);
  } else {
    c.primaryContainer = hsl(s * 0.9, 0.22);
    c.onPrimaryContainer = hsl(s * 0.9, 0.90);
    c.secondary = hsl(ss, 0.75);
    c.onSecondary = hsl(ss, 0.15);
    c.secondaryContainer = hsl(ss, 0.22);
    c.onSecondaryContainer = hsl(ss, 0.90);
    c.error = Color::fromArgb(0xFFF2B8B5);
    c.onError = Color::fromArgb(0xFF601410);
    c.errorContainer = Color::fromArgb(0xFF8C1D18);
    c.onErrorContainer = Color::fromArgb(0xFFF9DEDC);
    c.surface = hsl(ns, 0.075);
    c.onSurface = hsl(ns, 0.90);
    c.surfaceVariant = hsl(ns * 1.5, 0.25);
    c.onSurfaceVariant = hsl(ns * 1.5, 0.80);
    c.surfaceContainer = hsl(ns, 0.13);
    c.outline = hsl(ns, 0.58);
    c.outlineVariant = hsl(ns, 0.30);
  }
  c.background = c.surface;
  return c;
}

}  // namespace ui
