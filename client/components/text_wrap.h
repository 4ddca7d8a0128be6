#pragma once
#include <gtkmm/label.h>

namespace client {

// Wraps the label at word boundaries and, where one word is wider than the line, inside it: a
// panel's text without spaces (a long link, a rate, an error) then never asks for more width
// than the window has.
void wrapText(Gtk::Label& label);

}  // namespace client
