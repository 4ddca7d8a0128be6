/*
 * Checks ChannelSystemProxy against a handler that plays the plugin on the same messenger: it
 * records each call in `seen` and answers with success, or with an error once `refuse` is set.
 */
#include <gtest/gtest.h>

#include "client/services/singbox/channel_system_proxy.h"
#include "engine/main_loop_messenger.h"
#include "platform/async/run.h"

namespace core_channel_test {

using namespace client;

TEST(ChannelSystemProxy, SpeaksTheProxyPluginsMethodsAndTurnsRefusalsIntoPlatformErrors) {
  engine::MainLoopMessenger messenger;
  engine::MethodChannel plugin(messenger, "proxy_manager");
  std::vector<engine::MethodCall> seen;
  bool refuse = false;
  plugin.setMethodCallHandler([&](const engine::MethodCall& call, engine::MethodResult result) {
    seen.push_back(call);
    if (refuse) {
      result.error("command_failed", "gsettings exited with 1");
    } else {
      result.success(true);
    }
  });
  ChannelSystemProxy proxy(messenger);
  async::blockOn(proxy.set("socks", "127.0.0.1", 12450));
  // The two flags are gnome and kde in that order, as the arguments checked below show.
  async::blockOn(proxy.clean(ProxyDesktops{true, false}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "setSystemProxy");
  EXPECT_EQ(seen[0].args, (nlohmann::json{{"kind", "socks"}, {"host", "127.0.0.1"}, {"port", 12450}}));
  EXPECT_EQ(seen[1].method, "cleanSystemProxy");
  EXPECT_EQ(seen[1].args, (nlohmann::json{{"gnome", true}, {"kde", false}}));

  // The handler holds this flag by reference, so the next call is already refused.
  refuse = true;
  EXPECT_THROW(async::blockOn(proxy.clean(ProxyDesktops{})), PlatformError);
}

}  // namespace core_channel_test
