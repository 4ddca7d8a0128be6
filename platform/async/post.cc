#include "platform/async/post.h"

namespace async {
namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroyFn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GMainContext* currentContext() { return g_main_context_ref_thread_default(); }

void postTo(GMainContext* context, std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, runOnce, new std::function<void()>(std::move(fn)), destroyFn);
  g_source_attach(source, context);
  g_source_unref(source);
}

void post(std::function<void()> fn) {
  GMainContext* context = currentContext();
  postTo(context, std::move(fn));
  g_main_context_unref(context);
}

}  // namespace async
