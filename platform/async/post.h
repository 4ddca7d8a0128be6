#pragma once
#include <functional>
#include <memory>

#include <glib.h>

#include "platform/glib/handles.h"

namespace async {

// Runs fn soon on the calling thread's main context (thread-default, else the global default).
void post(std::function<void()> fn);

// Runs fn soon on the given context; callable from any thread.
void postTo(GMainContext* context, std::function<void()> fn);

// Destroys the object from the main loop, soon: for an owner of a Scope whose end is decided
// inside one of that scope's own coroutines (a scope must not be destroyed from inside itself).
template <class T>
void deleteLater(std::unique_ptr<T> object) {
  auto owned = std::make_shared<std::unique_ptr<T>>(std::move(object));
  post([owned] { owned->reset(); });
}

// The context post() uses on this thread.
glib::Ref<GMainContext> currentContext();

}  // namespace async
