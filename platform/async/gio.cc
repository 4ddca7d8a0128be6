/*
 * Carries a GIO completion back to its waiting coroutine through a heap-allocated share of the
 * call state.
 */
#include "platform/async/gio.h"

namespace async {

GioError GioError::take(glib::Error error) {
  return GioError(error->domain, error->code, error->message ? error->message : "GIO error");
}

namespace detail {

GioCallBase::GioCallBase() : _cancellable(glib::adopt(g_cancellable_new())) {}
GioCallBase::~GioCallBase() = default;

gpointer GioCallBase::share(const std::shared_ptr<GioCallBase>& self) {
  return new std::shared_ptr<GioCallBase>(self);
}

void GioCallBase::dropShare(gpointer data) { delete static_cast<std::shared_ptr<GioCallBase>*>(data); }

void GioCallBase::ready(GObject* source, GAsyncResult* result, gpointer data) {
  // The local copy keeps the call alive once the callback's share is deleted, even if the resumed
  // coroutine lets go of its own.
  std::shared_ptr<GioCallBase> call = *static_cast<std::shared_ptr<GioCallBase>*>(data);
  dropShare(data);
  call->finish(source, result);
  call->done = true;
  // Clearing the pointer first marks the call as no longer awaited.
  if (GioWaiter* w = std::exchange(call->waiter, nullptr)) w->completed();
}

}  // namespace detail
}  // namespace async
