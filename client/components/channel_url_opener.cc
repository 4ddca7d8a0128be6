/*
 * Sends the link as the single argument of one channel call and finishes once the launcher has
 * answered it.
 */
#include "client/components/channel_url_opener.h"

#include "engine/method_channel_task.h"

namespace client {

ChannelUrlOpener::ChannelUrlOpener(engine::Messenger& messenger) : _channel(messenger, "url_launcher") {}

async::Task<void> ChannelUrlOpener::open(std::string url) {
  nlohmann::json args = {{"url", std::move(url)}};
  co_await engine::invoke(_channel, "launch", std::move(args));
}

}  // namespace client
