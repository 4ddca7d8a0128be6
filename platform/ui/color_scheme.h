#pragma once
#include "platform/ui/color.h"

namespace ui {

enum class Brightness { light, dark };

// The colour roles every screen draws with. Built from one seed colour: the seed is the primary
// colour in both brightnesses, every other role is derived from its hue.
struct ColorScheme {
  Brightness brightness = Brightness::light;
  Color primary, onPrimary, primaryContainer, onPrimaryContainer;
  Color secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  Color error, onError, errorContainer, onErrorContainer;
  Color surface, onSurface, surfaceVariant, onSurfaceVariant, surfaceContainer;
  Color outline, outlineVariant, shadow, scrim;
  // The page background behind cards; the application may override it.
  Color background;

  static ColorScheme fromSeed(const Color& seed, Brightness brightness);

  bool dark() const { return brightness == Brightness::dark; }
};

// Black or white, whichever reads better on `background`.
Color contrastingText(const Color& background);

}  // namespace ui
