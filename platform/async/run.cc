#include "platform/async/run.h"

#include <glib.h>

#include "platform/glib/handles.h"

namespace async {

void detail::iterateUntil(const bool& done) {
  auto context = glib::adopt(g_main_context_ref_thread_default());
  while (!done) g_main_context_iteration(context.get(), TRUE);
}

bool pumpUntil(std::function<bool()> pred, std::chrono::milliseconds limit) {
  auto context = glib::adopt(g_main_context_ref_thread_default());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A real-time wake-up, so that the blocking iteration below cannot outlive the limit; it does
  // not go through async::clock(), which a test may have frozen. It has the lowest priority: an
  // iteration runs only the most urgent of the sources that are ready, and a condition slower to
  // check than the tick's period would otherwise find it ready every time and starve the
  // toolkit's redraw and every idle callback.
  auto tick = glib::adopt(g_timeout_source_new(20));
  g_source_set_priority(tick.get(), G_PRIORITY_LOW);
  g_source_set_callback(tick.get(), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick.get(), context.get());
  bool ok = pred();
  while (!ok && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(context.get(), TRUE);
    ok = pred();
  }
  g_source_destroy(tick.get());
  return ok;
}

}  // namespace async
