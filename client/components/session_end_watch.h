#pragma once
#include <functional>
#include <memory>

#include <glib.h>

#include "platform/glib/handles.h"

typedef struct _GtkApplication GtkApplication;

namespace client {

// The desktop session's end as the application sees it (GtkApplication's query-end): the
// logout is held back (inhibited) while `onSessionEnd` runs its clean-up, and released when
// the clean-up calls the function it is given.
class SessionEndWatch {
 public:
  using Done = std::function<void()>;
  // With no application given, the process's default one (none: the watch does nothing).
  explicit SessionEndWatch(std::function<void(Done done)> onSessionEnd,
                           GtkApplication* application = nullptr);
  ~SessionEndWatch();
  SessionEndWatch(const SessionEndWatch&) = delete;
  SessionEndWatch& operator=(const SessionEndWatch&) = delete;

 private:
  static void queryEnd(GtkApplication* app, gpointer self);
  void release();

  std::function<void(Done)> _onSessionEnd;
  glib::Ref<GtkApplication> _app;
  unsigned long _handler = 0;
  unsigned _inhibit = 0;
  bool _running = false;
  // Shared with the pending Done so that a clean-up finishing after the watch is gone is safe.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace client
