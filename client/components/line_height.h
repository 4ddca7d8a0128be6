#pragma once
#include <gtkmm/label.h>

namespace client {

// Spaces the label's lines at `factor` times the font's height, keeping its other attributes
// (pangomm of GTK 3 has no wrapper for the line height).
void setLineHeight(Gtk::Label& label, double factor);

}  // namespace client
