#include "support/gui/screenshot.h"

#include <gdk/gdkx.h>

#include <stdexcept>

namespace test_gui {

namespace {

void savePixbuf(GdkPixbuf* pixbuf, const std::string& path) {
  if (!pixbuf) throw std::runtime_error("nothing to save for " + path);
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string why = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("cannot save " + path + ": " + why);
  }
}

}  // namespace

void saveWidgetPng(GtkWidget* widget, const std::string& path) {
  int width = gtk_widget_get_allocated_width(widget);
  int height = gtk_widget_get_allocated_height(widget);
  if (width <= 1 || height <= 1) throw std::runtime_error("the widget has no size yet");
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot save " + path + ": " + cairo_status_to_string(status));
  }
}

void saveWindowPng(GdkWindow* window, const std::string& path) {
  if (!window || !gdk_window_is_viewable(window)) throw std::runtime_error("the window is not on screen");
  savePixbuf(gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window)),
             path);
}

void saveX11WindowPng(unsigned long xid, const std::string& path) {
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) throw std::runtime_error("not an X11 display");
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, xid);
  if (!window) throw std::runtime_error("no such X window");
  try {
    saveWindowPng(window, path);
  } catch (...) {
    g_object_unref(window);
    throw;
  }
  g_object_unref(window);
}

}  // namespace test_gui
