#pragma once
// What the screen benchmarks share: the toolkit set up as the client sets it up (its own theme
// over a fixed GTK theme), and a turn of the main loop that runs everything pending.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <gtkmm/main.h>

#include "platform/ui/theme.h"

namespace gui_bench {

inline void pump() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

inline int run(int argc, char** argv) {
  setenv("GTK_THEME", "Adwaita", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  gtk_init(&argc, &argv);
  Gtk::Main::init_gtkmm_internals();
  ui::Theme::instance().apply();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace gui_bench
