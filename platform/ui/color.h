#pragma once
#include <cstdint>
#include <string>

namespace ui {

// An sRGB colour with straight alpha, components in 0..1.
struct Color {
  double r = 0, g = 0, b = 0, a = 1;

  // 0xAARRGGBB, the way colours are written in the build settings.
  static Color fromArgb(std::uint32_t argb);
  // "#RRGGBB" or "#AARRGGBB"; throws std::invalid_argument on anything else.
  static Color fromHex(const std::string& text);
  static Color fromHsl(double hue, double saturation, double lightness, double alpha = 1);

  std::uint32_t argb() const;
  // CSS text: "#rrggbb" when opaque, else "rgba(r,g,b,a)"; never depends on the process locale.
  std::string css() const;
  Color withAlpha(double alpha) const;
  // Straight mix: t = 0 gives this colour, t = 1 the other.
  Color mix(const Color& other, double t) const;
  // WCAG relative luminance.
  double luminance() const;

  double hue() const;
  double saturation() const;
  double lightness() const;

  bool operator==(const Color&) const = default;
};

// Formats a number for CSS or JSON with at most `decimals` digits after the point, trailing
// zeros dropped; independent of the process locale.
std::string formatNumber(double value, int decimals = 3);

}  // namespace ui
