#pragma once
#include "client/services/screen_info.h"
#include "engine/method_channel.h"

namespace client {

// The displays through the launcher's "screen_retriever" channel.
class ChannelScreenInfo : public ScreenInfo {
 public:
  explicit ChannelScreenInfo(engine::Messenger& messenger);
  async::Task<DisplayInfo> primaryDisplay() override;

  // A display record of the channel; missing or malformed parts stay unknown.
  static DisplayInfo parseDisplay(const nlohmann::json& display);

 private:
  engine::MethodChannel _channel;
};

}  // namespace client
