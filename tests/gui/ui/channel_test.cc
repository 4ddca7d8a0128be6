/*
 * Checks the messages that the window, screen and proxy classes exchange with their plug-ins,
 * using a fake messenger in place of the real one. A class under test sends an encoded call; the
 * fake decodes and records it, then queues the reply on the main loop. The cases therefore wait
 * with async::blockOn before they compare channel names, method order and arguments. Window events
 * take the opposite path, from the case into the handler the class registered.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/components/channel_screen_info.h"
#include "client/services/singbox/channel_system_proxy.h"
#include "client/components/channel_window_control.h"
#include "client/services/desktop_window.h"
#include "client/services/ui_scale.h"
#include "engine/method_channel.h"
#include "platform/async/run.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace {

using nlohmann::json;

// The plug-in side of the channels: records every call and answers success on the next turn
// of the loop, as the real messenger does.
class FakeMessenger : public engine::Messenger {
 public:
  // Channel name and decoded call in the order sent; the cases pick calls by index, so the order
  // matters.
  std::vector<std::pair<std::string, engine::MethodCall>> calls;
  // The answer to calls on "screen_retriever"; a case fills it before asking for the display.
  json display;
  std::map<std::string, engine::MessageHandler> handlers;

  void send(const std::string& channel, std::string message, engine::ReplyHandler onReply) override {
    auto call = engine::decodeMethodCall(message);
    // A message that does not decode fails the test and returns here, so its reply handler is
    // never called.
    ASSERT_TRUE(call);
    calls.emplace_back(channel, *call);
    json result = channel == "screen_retriever" ? display : json(true);
    std::string reply = engine::encodeResponse(engine::MethodResponse::success(result));
    // The job is on the heap because send returns before the callback runs. The destroy function
    // at the end frees it once the source is removed, so the callback itself must not delete it.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* job = static_cast<std::pair<engine::ReplyHandler, std::string>*>(p);
          if (job->first) job->first(job->second);
          return G_SOURCE_REMOVE;
        },
        new std::pair<engine::ReplyHandler, std::string>(std::move(onReply), std::move(reply)),
        [](gpointer p) { delete static_cast<std::pair<engine::ReplyHandler, std::string>*>(p); });
  }
  void setMessageHandler(const std::string& channel, engine::MessageHandler handler) override {
    // An empty handler means unregister, so the map holds only channels that can be called.
    if (handler) {
      handlers[channel] = std::move(handler);
    } else {
      handlers.erase(channel);
    }
  }
};

TEST(WindowChannel, SetUpSpeaksTheWindowManagerProtocol) {
  FakeMessenger messenger;
  client::ChannelWindowControl window(messenger);
  prefs::Store prefs(test_env::freshPrefsFile());
  client::UiScale scale(prefs);
  // Set before the window is set up, so the sizes sent are already scaled: 520 is 400 x 1.3 and
  // 841.1 is 647 x 1.3.
  scale.factor.set(1.3);
  async::blockOn(client::setupDesktopWindow(window, scale, "Orvane Connect"));

  std::vector<std::string> methods;
  for (const auto& [channel, call] : messenger.calls) {
    EXPECT_EQ(channel, "window_manager");
    methods.push_back(call.method);
  }
  // The whole sequence is compared, so a missing, extra or reordered call fails. The indexes 1, 7
  // and 8 used below count into this list.
  const std::vector<std::string> expected = {
      "ensureInitialized", "waitUntilReadyToShow", "setSize", "center", "setMinimumSize",
      "setMaximumSize", "setMaximizable", "setResizable", "setPreventClose", "show", "focus"};
  EXPECT_EQ(methods, expected);
  const json& ready = messenger.calls[1].second.args;
  EXPECT_EQ(ready["title"], "Orvane Connect");
  EXPECT_EQ(ready["center"], true);
  EXPECT_NEAR(ready["size"]["width"].get<double>(), 520, 1e-9);
  EXPECT_NEAR(ready["size"]["height"].get<double>(), 841.1, 1e-9);
  EXPECT_EQ(messenger.calls[7].second.args, (json{{"isResizable", false}}));
  EXPECT_EQ(messenger.calls[8].second.args, (json{{"isPreventClose", true}}));

  // Start the record afresh, so that index 2 below counts from the resize alone.
  messenger.calls.clear();
  async::blockOn(client::applyDesktopWindowSize(window, scale));
  // No limit is a negative maximum on this channel.
  EXPECT_EQ(messenger.calls[2].second.method, "setMaximumSize");
  EXPECT_EQ(messenger.calls[2].second.args, (json{{"width", -1.0}, {"height", -1.0}}));
}

TEST(WindowChannel, CloseEventsReachTheHandler) {
  FakeMessenger messenger;
  client::ChannelWindowControl window(messenger);
  int closes = 0;
  window.setCloseHandler([&] { ++closes; });
  ASSERT_TRUE(messenger.handlers.count("window_manager/events"));
  auto& handler = messenger.handlers["window_manager/events"];
  // Play the plug-in's part by calling the handler directly; the reply is of no interest here.
  // Both events arrive as "onEvent" and differ only in eventName, and only "close" may raise the
  // count.
  handler(engine::encodeMethodCall({"onEvent", json{{"eventName", "close"}}}), [](std::string) {});
  handler(engine::encodeMethodCall({"onEvent", json{{"eventName", "focus"}}}), [](std::string) {});
  EXPECT_EQ(closes, 1);
}

TEST(ScreenChannel, VisibleAreaOfThePrimaryDisplay) {
  FakeMessenger messenger;
  // The visible part is 40 less in height and starts 40 down, so a mix-up of the full and the
  // visible area would show.
  messenger.display = {{"id", "0"},
                       {"size", {{"width", 1920}, {"height", 1080}}},
                       {"position", {{"dx", 0}, {"dy", 0}}},
                       {"visibleSize", {{"width", 1920}, {"height", 1040}}},
                       {"visiblePosition", {{"dx", 0}, {"dy", 40}}},
                       {"scaleFactor", 1}};
  client::ChannelScreenInfo screens(messenger);
  client::DisplayInfo d = async::blockOn(screens.primaryDisplay());
  EXPECT_EQ(d.size, (client::LogicalSize{1920, 1080}));
  ASSERT_TRUE(d.visibleSize);
  EXPECT_EQ(*d.visibleSize, (client::LogicalSize{1920, 1040}));
  ASSERT_TRUE(d.visibleArea);
  EXPECT_EQ(d.visibleArea->y, 40);

  // A record without the visible part: only the full size is known.
  client::DisplayInfo partial = client::ChannelScreenInfo::parseDisplay(
      json{{"size", {{"width", 800}, {"height", 600}}}, {"visibleSize", "bad"}});
  // The string in place of a size object leaves visibleSize unset and does not spoil the full size
  // beside it.
  EXPECT_EQ(partial.size, (client::LogicalSize{800, 600}));
  EXPECT_FALSE(partial.visibleSize);
}

TEST(ProxyChannel, SetAndCleanSpeakTheProxyManagerProtocol) {
  FakeMessenger messenger;
  client::ChannelSystemProxy proxy(messenger);
  async::blockOn(proxy.set("socks", "127.0.0.1", 12450));
  async::blockOn(proxy.clean(client::ProxyDesktops{}));
  // Exactly one call for each request; the check stops the case before the indexing below could
  // run past the end.
  ASSERT_EQ(messenger.calls.size(), 2u);
  EXPECT_EQ(messenger.calls[0].first, "proxy_manager");
  EXPECT_EQ(messenger.calls[0].second.method, "setSystemProxy");
  EXPECT_EQ(messenger.calls[0].second.args,
            (json{{"kind", "socks"}, {"host", "127.0.0.1"}, {"port", 12450}}));
  EXPECT_EQ(messenger.calls[1].second.method, "cleanSystemProxy");
}

}  // namespace
