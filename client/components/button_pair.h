#pragma once
#include <gtkmm/box.h>

namespace client {

// Lays out a sheet's closing buttons in the row: the primary one (save, done) twice as wide as
// the other (delete, cancel) beside it, or the whole row when it is alone.
void layOutButtonPair(Gtk::Box& row, Gtk::Widget* secondary, Gtk::Widget& primary);

}  // namespace client
