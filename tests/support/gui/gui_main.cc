// The main of every GUI test executable: the same pinned environment as the other tests, then
// GTK (and gtkmm's wrappers) on the X server the test runs under.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "platform/process/process.h"
#include "support/env/test_env.h"
#include "support/gui/real_input.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  test_env::pinEnvironment();
  proc::ignoreBrokenPipes();
  // Theme and accessibility services of the machine must not change what a test sees.
  setenv("GTK_THEME", "Adwaita", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  gtk_init(&argc, &argv);
  Gtk::Main::init_gtkmm_internals();
  // Whatever a window leaves unpainted shows this colour in the pictures read from the screen.
  real_input::paintRoot();
  return RUN_ALL_TESTS();
}
