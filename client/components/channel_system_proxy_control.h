#pragma once
#include "client/services/singbox/singbox_service.h"
#include "engine/method_channel.h"

namespace client {

// The desktop's system proxy through the launcher's "proxy_manager" channel.
class ChannelSystemProxyControl : public SystemProxyControl {
 public:
  explicit ChannelSystemProxyControl(engine::Messenger& messenger);
  async::Task<void> set(std::string kind, std::string host, int port) override;
  async::Task<void> clean() override;

 private:
  engine::MethodChannel _channel;
};

}  // namespace client
