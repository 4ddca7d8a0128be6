#pragma once
// PNG pictures of windows for GUI tests: kept next to a failure they explain, or compared.
#include <array>
#include <string>

#include <gtk/gtk.h>

namespace test_gui {

// What the widget draws now, rendered off screen; the widget must have been allocated (its
// window need not be mapped). Throws std::runtime_error when nothing could be drawn or saved.
void saveWidgetPng(GtkWidget* widget, const std::string& path);

// What the X server shows of a mapped window, read back from the screen.
void saveWindowPng(GdkWindow* window, const std::string& path);

// The same for a window of another program, given its X window id.
void saveX11WindowPng(unsigned long xid, const std::string& path);

// The red, green and blue of the pixel in the middle of a saved picture; -1 each when the file
// cannot be read.
std::array<int, 3> middlePixel(const std::string& path);

// Pixels of a text field's picture that differ clearly from its own fill (sampled in its left
// padding), away from its ends: the ink of its text, its hint and its caret.
int inkPixels(GdkPixbuf* picture);

}  // namespace test_gui
