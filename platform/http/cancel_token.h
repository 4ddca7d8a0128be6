#pragma once
// A cancel switch shared by several requests (one route search cancels all of its queries at
// once). Requests that carry a cancelled token end as ErrorKind::cancel.
#include <functional>
#include <memory>

#include <gio/gio.h>

#include "platform/glib/handles.h"

namespace http {

class CancelToken {
 public:
  CancelToken() : _cancellable(glib::adopt(g_cancellable_new())) {}
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void cancel() { g_cancellable_cancel(_cancellable.get()); }
  bool cancelled() const { return g_cancellable_is_cancelled(_cancellable.get()); }
  GCancellable* cancellable() const { return _cancellable.get(); }

 private:
  glib::Ref<GCancellable> _cancellable;
};

}  // namespace http
