#pragma once
// Channel "proxy_manager": the desktop's system proxy.
//   setSystemProxy {"kind": "http"|"https"|"socks", "host" (default "127.0.0.1"), "port"};
//   cleanSystemProxy {"gnome" (default true), "kde" (default true)}: switches the proxy off on
//   the desktops named true; KDE's settings are touched only in a KDE session.
// Both answer true once every tool has run, or an error naming what failed.
// Kept apart from the plug-in's registration so that it serves on any messenger, also headless.
#include "engine/method_channel.h"
#include "plugins/proxy_manager/command_runner.h"

namespace engine {

class ProxyManagerChannel {
 public:
  explicit ProxyManagerChannel(Messenger& messenger);

 private:
  void handle(const MethodCall& call, const MethodResult& result);

  MethodChannel _channel;
  CommandRunner _runner;
};

}  // namespace engine
