/*
 * Delivers messages and answers between channel users by posting them onto the GLib main loop. A
 * send looks its handler up when the posted job runs, not when send is called, and the handler's
 * answer is posted in turn. Jobs hold the shared state weakly and check its closed flag, so
 * closing or destroying the messenger turns jobs still queued into no-ops.
 */
#include "engine/main_loop_messenger.h"

#include <functional>
#include <utility>

#include <glib.h>

#include "platform/glib/handles.h"

namespace engine {

struct MainLoopMessenger::Inner {
  std::map<std::string, MessageHandler> handlers;
  bool closed = false;
};

namespace {

// Runs fn on the next turn of the main loop at default priority, so that a burst of redraws
// cannot hold answers back.
void post(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  auto source = glib::adopt(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source.get(), g_main_context_get_thread_default());
}

}  // namespace

MainLoopMessenger::MainLoopMessenger() : _inner(std::make_shared<Inner>()) {}

MainLoopMessenger::~MainLoopMessenger() { close(); }

void MainLoopMessenger::send(const std::string& channel, std::string message, ReplyHandler onReply) {
  std::weak_ptr<Inner> weak = _inner;
  post([weak, channel, message = std::move(message), onReply = std::move(onReply)]() mutable {
    auto inner = weak.lock();
    // After close or destruction the message is dropped and onReply is not called, not even with
    // std::nullopt.
    if (!inner || inner->closed) return;
    auto it = inner->handlers.find(channel);
    if (it == inner->handlers.end()) {
      if (onReply) onReply(std::nullopt);
      return;
    }
    // The handler may replace itself while it runs; call a copy.
    MessageHandler handler = it->second;
    // Shared, because Respond can be copied: an answer through one copy makes the others do
    // nothing.
    auto answered = std::make_shared<bool>(false);
    Respond respond = [weak, answered, onReply](std::string reply) {
      if (*answered) return;
      *answered = true;
      post([weak, onReply, reply = std::move(reply)]() {
        auto inner = weak.lock();
        if (!inner || inner->closed) return;
        if (onReply) onReply(reply);
      });
    };
    handler(std::move(message), std::move(respond));
  });
}

void MainLoopMessenger::setMessageHandler(const std::string& channel, MessageHandler handler) {
  if (_inner->closed) return;
  if (handler) {
    _inner->handlers[channel] = std::move(handler);
  } else {
    _inner->handlers.erase(channel);
  }
}

void MainLoopMessenger::close() {
  // Set before the handlers are cleared: destroying a handler may run code that calls
  // setMessageHandler, which then returns without touching the map.
  _inner->closed = true;
  _inner->handlers.clear();
}

}  // namespace engine
