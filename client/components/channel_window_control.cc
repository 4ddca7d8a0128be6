/*
 * Translates window operations into named calls with JSON arguments, nearly all of them through
 * the private call method, which waits for the launcher's answer. Events come the other way on a
 * second channel, where the constructor installs a handler that passes a close on to the function
 * kept in _onClose.
 */
#include "client/components/channel_window_control.h"

#include "engine/method_channel_task.h"

namespace client {
namespace {

// The one form in which sizes travel, shared by the start-up options and the three size setters.
nlohmann::json sizeJson(LogicalSize s) { return {{"width", s.width}, {"height", s.height}}; }


}  // namespace

ChannelWindowControl::ChannelWindowControl(engine::Messenger& messenger)
    : _channel(messenger, "window_manager"), _events(messenger, "window_manager/events") {
  // The handler captures this, which is why the destructor has to take it off again.
  _events.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
    // The object test comes before value(), which throws on any other kind of JSON. Other events,
    // or a close with no handler set, fall through.
    if (call.method == "onEvent" && call.args.is_object() &&
        call.args.value("eventName", std::string()) == "close" && _onClose) {
      _onClose();
    }
    // Every event is answered, also the ones ignored above, so the sender is not left waiting.
    result.success();
  });
}

// Taken off before the members go, so that a late event cannot reach a destroyed object.
ChannelWindowControl::~ChannelWindowControl() { _events.setMethodCallHandler({}); }

void ChannelWindowControl::setCloseHandler(std::function<void()> handler) {
  _onClose = std::move(handler);
}

async::Task<void> ChannelWindowControl::call(const char* method, nlohmann::json args) {
  // engine::invoke sends at once and only the waiting is a coroutine, so the method name may
  // be a plain pointer here.
  co_await engine::invoke(_channel, method, std::move(args));
}

// This and the methods below are plain functions that hand on the task of call. The names they
// pass are string literals, so the pointer stays valid however long the task lives.
async::Task<void> ChannelWindowControl::ensureInitialized() { return call("ensureInitialized"); }

// The JSON is complete before the call, so nothing refers to the options once this returns.
async::Task<void> ChannelWindowControl::readyToShow(WindowOptions o) {
  nlohmann::json args = {{"size", sizeJson(o.size)},
                         {"center", o.center},
                         {"title", o.title},
                         {"titleBarStyle", o.normalTitleBar ? "normal" : "hidden"},
                         {"windowButtonVisibility", o.windowButtonsVisible}};
  return call("waitUntilReadyToShow", std::move(args));
}

async::Task<void> ChannelWindowControl::setSize(LogicalSize s) { return call("setSize", sizeJson(s)); }

async::Task<void> ChannelWindowControl::setMinimumSize(LogicalSize s) {
  return call("setMinimumSize", sizeJson(s));
}

async::Task<void> ChannelWindowControl::setMaximumSize(std::optional<LogicalSize> s) {
  // The channel's way of saying "no limit".
  return call("setMaximumSize", sizeJson(s.value_or(LogicalSize{-1, -1})));
}

async::Task<void> ChannelWindowControl::setResizable(bool b) {
  return call("setResizable", {{"isResizable", b}});
}

async::Task<void> ChannelWindowControl::setMaximizable(bool b) {
  return call("setMaximizable", {{"isMaximizable", b}});
}

async::Task<void> ChannelWindowControl::setPreventClose(bool b) {
  return call("setPreventClose", {{"isPreventClose", b}});
}

async::Task<void> ChannelWindowControl::center() { return call("center"); }
async::Task<void> ChannelWindowControl::show() { return call("show"); }
async::Task<void> ChannelWindowControl::focus() { return call("focus"); }
async::Task<void> ChannelWindowControl::hide() { return call("hide"); }
async::Task<void> ChannelWindowControl::destroy() { return call("destroy"); }

}  // namespace client
