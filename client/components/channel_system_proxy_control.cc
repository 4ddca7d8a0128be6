/*
 * Turns each proxy request into one channel call and finishes when the launcher has answered.
 */
#include "client/components/channel_system_proxy_control.h"

#include "engine/method_channel_task.h"

namespace client {

ChannelSystemProxyControl::ChannelSystemProxyControl(engine::Messenger& messenger)
    : _channel(messenger, "proxy_manager") {}

// The strings are taken by value, so the coroutine owns them and does not depend on the caller's.
async::Task<void> ChannelSystemProxyControl::set(std::string kind, std::string host, int port) {
  nlohmann::json args = {{"kind", kind}, {"host", host}, {"port", port}};
  co_await engine::invoke(_channel, "setSystemProxy", std::move(args));
}

async::Task<void> ChannelSystemProxyControl::clean() {
  co_await engine::invoke(_channel, "cleanSystemProxy");
}

}  // namespace client
