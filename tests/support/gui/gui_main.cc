// The main of every GUI test executable: the pinned environment first, then GTK on the display
// that xvfb-run gives.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include "support/env/test_env.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  test_env::pinEnvironment();
  gtk_init(&argc, &argv);
  // The C++ wrappers need their type tables before the first widget.
  Gtk::Main::init_gtkmm_internals();
  return RUN_ALL_TESTS();
}
