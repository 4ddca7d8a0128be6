/*
 * Queues functions to run once from a GLib main context instead of inside the caller.
 */
#include "platform/async/post.h"

namespace async {
namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroyFn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

glib::Ref<GMainContext> currentContext() { return glib::adopt(g_main_context_ref_thread_default()); }

void postTo(GMainContext* context, std::function<void()> fn) {
  auto source = glib::adopt(g_idle_source_new());
  // Idle sources start at a lower priority, where busier sources could hold them back.
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  // GLib calls destroyFn when the source goes away, so the function is freed even if it never ran.
  g_source_set_callback(source.get(), runOnce, new std::function<void()>(std::move(fn)), destroyFn);
  g_source_attach(source.get(), context);
}

void post(std::function<void()> fn) { postTo(currentContext().get(), std::move(fn)); }

}  // namespace async
