/*
 * Turns each request to set or clear the desktop proxy into one method call on a plug-in channel,
 * with its arguments as a JSON object. Both go through one helper, which waits for the reply and
 * turns a MethodError into a PlatformError.
 */
#include "client/services/singbox/channel_system_proxy.h"

#include "engine/method_channel_task.h"

namespace client {
namespace {

// A refusal of the plug-in is a platform failure: restartCore hands it to its caller.
async::Task<void> call(engine::MethodChannel* channel, std::string method, nlohmann::json args) {
  // Copied inside the handler because the exception ends with it; success returns earlier, so the
  // throw is reached only after a refusal.
  std::string failure;
  try {
    co_await engine::invoke(*channel, method, std::move(args));
    co_return;
  } catch (const engine::MethodError& e) {
    failure = e.what();
  }
  throw PlatformError("system proxy: " + failure);
}

}  // namespace

ChannelSystemProxy::ChannelSystemProxy(engine::Messenger& messenger) : _channel(messenger, "proxy_manager") {}

async::Task<void> ChannelSystemProxy::set(std::string kind, std::string host, int port) {
  nlohmann::json args = {{"kind", kind}, {"host", host}, {"port", port}};
  co_await call(&_channel, "setSystemProxy", std::move(args));
}

async::Task<void> ChannelSystemProxy::clean(ProxyDesktops desktops) {
  nlohmann::json args = {{"gnome", desktops.gnome}, {"kde", desktops.kde}};
  co_await call(&_channel, "cleanSystemProxy", std::move(args));
}

}  // namespace client
