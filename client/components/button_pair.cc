/*
 * Puts the buttons into a grid of equal columns, which keeps their proportion at any width.
 */
#include "client/components/button_pair.h"

#include <gtkmm/grid.h>

namespace client {

void layOutButtonPair(Gtk::Box& row, Gtk::Widget* secondary, Gtk::Widget& primary) {
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_column_homogeneous(true);
  grid->set_column_spacing(row.get_spacing());
  primary.set_hexpand(true);
  if (secondary) {
    secondary->set_hexpand(true);
    grid->attach(*secondary, 0, 0, 1, 1);
    // At width 316 and spacing 8 the three columns are 100 each: secondary 100, primary 208 with
    // the gap it spans.
    grid->attach(primary, 1, 0, 2, 1);
  } else {
    grid->attach(primary, 0, 0, 1, 1);
  }
  row.pack_start(*grid, Gtk::PACK_EXPAND_WIDGET);
  grid->show_all();
}

}  // namespace client
