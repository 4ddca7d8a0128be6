/*
 * Converts colours between packed ARGB, hex text, HSL and CSS text, and derives mixes and
 * luminance. Components stay unclamped doubles through mix and withAlpha; byteOf limits and rounds
 * them when argb or css writes them out, so a stray value cannot spill into a neighbouring byte.
 * The hue, saturation and lightness getters each run toHsl afresh, and fromHsl goes the other way.
 */
#include "platform/ui/color.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace ui {
namespace {

int byteOf(double component) {
  return static_cast<int>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
}

double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

struct Hsl {
  double h, s, l;
};

Hsl toHsl(const Color& c) {
  double mx = std::max({c.r, c.g, c.b});
  double mn = std::min({c.r, c.g, c.b});
  double l = (mx + mn) / 2;
  // Greys have no hue, and d would be zero in the divisions below.
  if (mx - mn < 1e-12) return {0, 0, l};
  double d = mx - mn;
  double s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  double h;
  if (mx == c.r) {
    // Adding 6 keeps reds that lean to blue from going negative: r 1, g 0, b 0.5 gives -0.5 + 6 =
    // 5.5, so 330 degrees.
    h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
  } else if (mx == c.g) {
    h = (c.b - c.r) / d + 2;
  } else {
    h = (c.r - c.g) / d + 4;
  }
  return {h * 60, s, l};
}

double hueChannel(double p, double q, double t) {
  // fromHsl shifts the hue by a third of a turn at most, so one step brings t back into 0..1.
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

}  // namespace

Color Color::fromArgb(std::uint32_t argb) {
  return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
          ((argb >> 24) & 0xFF) / 255.0};
}

Color Color::fromHex(const std::string& text) {
  std::string digits = text.starts_with('#') ? text.substr(1) : text;
  if (digits.size() != 6 && digits.size() != 8) {
    throw std::invalid_argument("not a colour: " + text);
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // from_chars stops at the first character that is not a hex digit; without the end check
  // "12zz56" would pass as 0x12.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    throw std::invalid_argument("not a colour: " + text);
  }
  if (digits.size() == 6) value |= 0xFF000000u;
  return fromArgb(value);
}

Color Color::fromHsl(double hue, double saturation, double lightness, double alpha) {
  // Adding 360 brings negative hues into range: -30 becomes 330, then about 0.917 of a turn.
  double h = std::fmod(std::fmod(hue, 360) + 360, 360) / 360;
  double s = std::clamp(saturation, 0.0, 1.0);
  double l = std::clamp(lightness, 0.0, 1.0);
  if (s <= 0) return {l, l, l, alpha};
  double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  double p = 2 * l - q;
  return {hueChannel(p, q, h + 1.0 / 3), hueChannel(p, q, h), hueChannel(p, q, h - 1.0 / 3), alpha};
}

std::uint32_t Color::argb() const {
  return (static_cast<std::uint32_t>(byteOf(a)) << 24) | (byteOf(r) << 16) | (byteOf(g) << 8) |
         byteOf(b);
}

std::string Color::css() const {
  static const char* hex = "0123456789abcdef";
  // Opacity is judged after rounding: an alpha of 0.999 gives 254.7, rounds to 255 and takes the
  // hex form.
  if (byteOf(a) == 255) {
    std::string out = "#";
    for (double c : {r, g, b}) {
      int v = byteOf(c);
      out += hex[v >> 4];
      out += hex[v & 15];
    }
    return out;
  }
  return "rgba(" + std::to_string(byteOf(r)) + "," + std::to_string(byteOf(g)) + "," +
         std::to_string(byteOf(b)) + "," + formatNumber(std::clamp(a, 0.0, 1.0)) + ")";
}

Color Color::withAlpha(double alpha) const { return {r, g, b, alpha}; }

Color Color::mix(const Color& o, double t) const {
  return {r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t, a + (o.a - a) * t};
}

double Color::luminance() const {
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

double Color::hue() const { return toHsl(*this).h; }
double Color::saturation() const { return toHsl(*this).s; }
double Color::lightness() const { return toHsl(*this).l; }

std::string formatNumber(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string out(buf, ec == std::errc() ? end : buf);
  // Without a point the zeros count: "100" must not shrink to "1".
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  // -0.0001 at three decimals is "-0.000", trimmed to "-0".
  if (out == "-0") out = "0";
  return out;
}

}  // namespace ui
