#pragma once
// Awaiting a GIO `*_async` / `*_finish` pair:
//
//   auto start = [file](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
//     g_file_read_async(file, G_PRIORITY_DEFAULT, c, cb, data);
//   };
//   auto finish = [](GObject* src, GAsyncResult* res, GError** error) {
//     return StreamPtr(g_file_read_finish(G_FILE(src), res, error));
//   };
//   StreamPtr stream = co_await async::gio<StreamPtr>(std::move(start), std::move(finish));
//
// Name the lambdas first: GCC 12 destroys the captures of a lambda written inside a co_await
// expression twice.
//
// GIO calls back even for a call that was cancelled, possibly after the awaiting frame is gone.
// The callback therefore owns its own share of the call's state, always runs `finish` (so the
// GIO side releases what it holds) and only resumes a coroutine that is still waiting. A stop of
// the scope cancels the call's GCancellable; the coroutine sees Cancelled. A result that `finish`
// hands over after the frame is gone is dropped: R should be an owning type if it owns something
// (see platform/glib/handles.h). Likewise a buffer handed to the call must live until `finish` runs: let `finish`
// capture its owner, not the frame.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <gio/gio.h>

#include "platform/async/cancel.h"
#include "platform/async/result.h"
#include "platform/async/suspension.h"
#include "platform/async/task.h"
#include "platform/glib/handles.h"

namespace async {

struct GioError : std::runtime_error {
  GioError(GQuark domain, int code, const std::string& message)
      : std::runtime_error(message), domain(domain), code(code) {}
  // Takes over the error and frees it.
  static GioError take(glib::Error error);
  bool matches(GQuark d, int c) const { return domain == d && code == c; }
  GQuark domain;
  int code;
};

namespace detail {

using GioWaiter = CallbackWaiter;

class GioCallBase {
 public:
  GioCallBase();
  virtual ~GioCallBase();
  GioCallBase(const GioCallBase&) = delete;
  GioCallBase& operator=(const GioCallBase&) = delete;

  GCancellable* cancellable() const { return _cancellable.get(); }
  // The user data for the GIO call: a share of this state owned by the callback.
  static gpointer share(const std::shared_ptr<GioCallBase>& self);
  static void dropShare(gpointer data);
  static void ready(GObject* source, GAsyncResult* result, gpointer data);

  // The waiting awaiter, or nullptr once it is gone.
  GioWaiter* waiter = nullptr;
  bool done = false;

 protected:
  virtual void finish(GObject* source, GAsyncResult* result) noexcept = 0;

 private:
  glib::Ref<GCancellable> _cancellable;
};

template <class R, class Finish>
class GioCall : public GioCallBase {
 public:
  explicit GioCall(Finish f) : _finish(std::move(f)) {}
  Result<R> result;

 protected:
  void finish(GObject* source, GAsyncResult* res) noexcept override {
    GError* raw = nullptr;
    try {
      if constexpr (std::is_void_v<R>) {
        _finish(source, res, &raw);
        if (!raw) result.setValue();
      } else {
        R value = _finish(source, res, &raw);
        if (!raw) result.setValue(std::move(value));
      }
      if (raw) {
        glib::Error error(std::exchange(raw, nullptr));
        bool cancelled = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED) &&
                         g_cancellable_is_cancelled(cancellable());
        GioError failure = GioError::take(std::move(error));
        if (cancelled) result.setError(std::make_exception_ptr(Cancelled()));
        else result.setError(std::make_exception_ptr(std::move(failure)));
      }
    } catch (...) {
      // A `finish` that threw may have set an error first.
      glib::Error unread(raw);
      result.setError(std::current_exception());
    }
  }

 private:
  Finish _finish;
};

template <class R, class Start, class Finish>
class GioAwaiter : public GioWaiter {
 public:
  GioAwaiter(Start start, Finish finish)
      : _start(std::move(start)), _call(std::make_shared<GioCall<R, Finish>>(std::move(finish))) {}
  ~GioAwaiter() { abandon(); }

  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) {
    if (!arm(h, rawStopOf(h))) return refused();
    _call->waiter = this;
    gpointer data = GioCallBase::share(_call);
    try {
      _start(_call->cancellable(), &GioCallBase::ready, data);
    } catch (...) {
      GioCallBase::dropShare(data);
      _call->waiter = nullptr;
      disarm();
      throw;
    }
    if (_call->done) {
      disarm();
      return false;
    }
    return true;
  }
  R await_resume() {
    throwIfStopped();
    return _call->result.take();
  }

 private:
  void abandon() override {
    if (_call->waiter) {
      _call->waiter = nullptr;
      g_cancellable_cancel(_call->cancellable());
    }
  }

  Start _start;
  std::shared_ptr<GioCall<R, Finish>> _call;
};

}  // namespace detail

template <class R, class Start, class Finish>
Task<R> gio(Start start, Finish finish) {
  detail::GioAwaiter<R, Start, Finish> waiter(std::move(start), std::move(finish));
  co_return co_await waiter;
}

}  // namespace async
