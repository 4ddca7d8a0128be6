/*
 * Draws a map tile with cairo for a URL path and returns it as PNG bytes held in a string. The
 * path is split and checked before a surface is made, so a wrong one costs no drawing. Background,
 * grid, edge and label are then painted in that order, each over the last, and the surface is
 * encoded. Nothing is cached between calls.
 */
#include "tools/demo-panel/map_tiles.h"

#include <cairo.h>

#include <cstdio>
#include <vector>

namespace demo {

namespace {

// Cairo hands the PNG over in several chunks, so each is appended to the string passed as the
// closure.
cairo_status_t appendPngBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Digits only, so no sign or space gets through. At most seven of them keep the value below
// 10,000,000, which fits a 32-bit long.
std::optional<long> tileNumber(const std::string& text) {
  if (text.empty() || text.size() > 7) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::vector<std::string> splitTilePath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The test includes the end position so that a trailing slash yields an empty last part, which
  // makes the count wrong for a tile path.
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

std::optional<std::string> mapTilePng(const std::string& path) {
  // "", "tiles", variant, z, y, x
  const auto parts = splitTilePath(path);
  if (parts.size() != 6 || parts[1] != "tiles" || (parts[2] != "light" && parts[2] != "dark")) return std::nullopt;
  const auto z = tileNumber(parts[3]), y = tileNumber(parts[4]), x = tileNumber(parts[5]);
  // Zoom z has 2^z tiles a side: at z = 3, x and y run from 0 to 7. The zoom is tested first,
  // which also bounds the shifts.
  if (!z || !y || !x || *z > 18 || *x >= (1L << *z) || *y >= (1L << *z)) return std::nullopt;
  const bool dark = parts[2] == "dark";

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 256, 256);
  cairo_t* cr = cairo_create(surface);
  const double base = dark ? 0.17 : 0.88;
  cairo_set_source_rgb(cr, base, base, base);
  cairo_paint(cr);
  // A graticule every 64 pixels, and the tile's edge a little stronger.
  const double line = dark ? base + 0.06 : base - 0.06;
  cairo_set_source_rgb(cr, line, line, line);
  cairo_set_line_width(cr, 1);
  for (int at = 64; at < 256; at += 64) {
    // The half pixel centres a line of width 1 on one pixel column; on a whole number it would
    // blur over two.
    cairo_move_to(cr, at + 0.5, 0);
    cairo_line_to(cr, at + 0.5, 256);
    cairo_move_to(cr, 0, at + 0.5);
    cairo_line_to(cr, 256, at + 0.5);
  }
  cairo_stroke(cr);
  const double edge = dark ? base + 0.12 : base - 0.12;
  cairo_set_source_rgb(cr, edge, edge, edge);
  cairo_rectangle(cr, 0.5, 0.5, 255, 255);
  cairo_stroke(cr);
  char name[64];
  // The label reads z/x/y, whereas the path has y before x.
  std::snprintf(name, sizeof name, "%ld/%ld/%ld", *z, *x, *y);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  cairo_move_to(cr, 8, 20);
  cairo_show_text(cr, name);
  cairo_destroy(cr);
  std::string png;
  // A surface that couldn't be created takes the drawing calls without effect and reports its
  // error here.
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendPngBytes, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return png;
}

}  // namespace demo
