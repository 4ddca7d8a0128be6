#pragma once
#include <functional>

#include <glib.h>

namespace async {

// Runs fn soon on the calling thread's main context (thread-default, else the global default).
void post(std::function<void()> fn);

// Runs fn soon on the given context; callable from any thread.
void postTo(GMainContext* context, std::function<void()> fn);

// The context post() uses on this thread, with a new reference.
GMainContext* currentContext();

}  // namespace async
