/*
 * Turns widgets and windows into PNG files and measures pictures by their pixels. A widget is
 * drawn into an off-screen cairo surface, while a window is read back through GDK; a foreign X
 * window id is first wrapped as a GdkWindow and then takes that same path. Savers throw
 * std::runtime_error on failure, whereas middlePixel reports an unreadable file through its return
 * value.
 */
#include "support/gui/screenshot.h"

#include <cstdlib>

#include <gdk/gdkx.h>

#include <memory>
#include <stdexcept>

namespace test_gui {

namespace {

// Takes over the picture.
void savePixbuf(GdkPixbuf* picture, const std::string& path) {
  // Held from the first line, so the picture is released on the throwing paths too.
  g_autoptr(GdkPixbuf) pixbuf = picture;
  if (!pixbuf) throw std::runtime_error("nothing to save for " + path);
  g_autoptr(GError) error = nullptr;
  if (!gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr)) {
    throw std::runtime_error("cannot save " + path + ": " + (error ? error->message : "unknown error"));
  }
}

}  // namespace

void saveWidgetPng(GtkWidget* widget, const std::string& path) {
  int width = gtk_widget_get_allocated_width(widget);
  int height = gtk_widget_get_allocated_height(widget);
  // GTK reports 1 by 1 for a widget that was never allocated, so that size counts as none.
  if (width <= 1 || height <= 1) throw std::runtime_error("the widget has no size yet");
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
  {
    // The inner block ends the drawing context before the surface is flushed and written.
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
    gtk_widget_draw(widget, cr.get());
  }
  cairo_surface_flush(surface.get());
  cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot save " + path + ": " + cairo_status_to_string(status));
  }
}

void saveWindowPng(GdkWindow* window, const std::string& path) {
  // Viewable means that the window and its ancestors are all mapped; without that there are no
  // pixels to read.
  if (!window || !gdk_window_is_viewable(window)) throw std::runtime_error("the window is not on screen");
  savePixbuf(gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window)),
             path);
}

void saveX11WindowPng(unsigned long xid, const std::string& path) {
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) throw std::runtime_error("not an X11 display");
  g_autoptr(GdkWindow) window = gdk_x11_window_foreign_new_for_display(display, xid);
  if (!window) throw std::runtime_error("no such X window");
  saveWindowPng(window, path);
}

std::array<int, 3> middlePixel(const std::string& path) {
  g_autoptr(GdkPixbuf) picture = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!picture) return {-1, -1, -1};
  // Rows are stepped by the rowstride, which may include padding. In a 5 by 3 picture this picks
  // column 2 of row 1.
  const guchar* middle = gdk_pixbuf_get_pixels(picture) +
                         (gdk_pixbuf_get_height(picture) / 2) * gdk_pixbuf_get_rowstride(picture) +
                         (gdk_pixbuf_get_width(picture) / 2) * gdk_pixbuf_get_n_channels(picture);
  return {middle[0], middle[1], middle[2]};
}

int inkPixels(GdkPixbuf* picture) {
  const int w = gdk_pixbuf_get_width(picture), h = gdk_pixbuf_get_height(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture), n = gdk_pixbuf_get_n_channels(picture);
  const guchar* px = gdk_pixbuf_read_pixels(picture);
  auto at = [&](int x, int y) { return px + y * stride + x * n; };
  // The fill is sampled at column 4 of the middle row, left of the counted columns.
  const guchar* fill = at(4, h / 2);
  int ink = 0;
  for (int y = 0; y < h; ++y) {
    // Skips 16 columns at each end, so a picture 32 pixels wide or less counts 0.
    for (int x = 16; x < w - 16; ++x) {
      const guchar* p = at(x, y);
      // The three channel differences are summed: 30 + 30 + 30 is still fill, 31 + 30 + 30 is ink.
      if (std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) > 90) ++ink;
    }
  }
  return ink;
}

}  // namespace test_gui
