#include "platform/async/gio.h"

namespace async {

GioError GioError::take(GError* error) {
  GioError e(error->domain, error->code, error->message ? error->message : "GIO error");
  g_error_free(error);
  return e;
}

namespace detail {

GioCallBase::GioCallBase() : _cancellable(g_cancellable_new()) {}
GioCallBase::~GioCallBase() { g_object_unref(_cancellable); }

gpointer GioCallBase::share(const std::shared_ptr<GioCallBase>& self) {
  return new std::shared_ptr<GioCallBase>(self);
}

void GioCallBase::dropShare(gpointer data) { delete static_cast<std::shared_ptr<GioCallBase>*>(data); }

void GioCallBase::ready(GObject* source, GAsyncResult* result, gpointer data) {
  std::shared_ptr<GioCallBase> call = *static_cast<std::shared_ptr<GioCallBase>*>(data);
  dropShare(data);
  call->finish(source, result);
  call->done = true;
  if (GioWaiter* w = std::exchange(call->waiter, nullptr)) w->completed();
}

}  // namespace detail
}  // namespace async
