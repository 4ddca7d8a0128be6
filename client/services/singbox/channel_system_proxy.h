#pragma once
// The desktop system proxy through the launcher's "proxy_manager" plug-in channel.
#include <memory>

#include "client/services/singbox/singbox_service.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"

namespace client {

class ChannelSystemProxy : public SystemProxyControl {
 public:
  // The messenger lives as long as the process (the engine never frees it).
  explicit ChannelSystemProxy(engine::Messenger& messenger);

  async::Task<void> set(std::string kind, std::string host, int port) override;
  async::Task<void> clean(ProxyDesktops desktops) override;

 private:
  engine::MethodChannel _channel;
};

}  // namespace client
