#pragma once
#include "client/services/url_opener.h"
#include "engine/method_channel.h"

namespace client {

// Links to the browser through the launcher's "url_launcher" channel.
class ChannelUrlOpener : public UrlOpener {
 public:
  explicit ChannelUrlOpener(engine::Messenger& messenger);
  async::Task<void> open(std::string url) override;

 private:
  engine::MethodChannel _channel;
};

}  // namespace client
