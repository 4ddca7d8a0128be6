#include "support/gui/main_loop.h"

#include <glib.h>

namespace test_gui {

bool pumpUntil(const std::function<bool()>& done, int limitMs) {
  gint64 deadline = g_get_monotonic_time() + gint64{limitMs} * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    // A wake-up 10 ms later at the latest, so that a condition changed outside the loop (a file
    // another process writes) is noticed.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

}  // namespace test_gui
