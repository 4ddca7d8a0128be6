/*
 * Asks the launcher for the primary display and turns its JSON answer into a DisplayInfo, with
 * parsing kept in a static function that needs no channel.
 */
#include "client/components/channel_screen_info.h"

#include "engine/method_channel_task.h"

namespace client {
namespace {

// Gives a size only when both numbers are there, so a half-filled record counts as none.
std::optional<LogicalSize> sizeOf(const nlohmann::json& parent, const char* key) {
  if (!parent.is_object()) return std::nullopt;
  auto it = parent.find(key);
  if (it == parent.end() || !it->is_object()) return std::nullopt;
  auto w = it->find("width"), h = it->find("height");
  if (w == it->end() || h == it->end() || !w->is_number() || !h->is_number()) return std::nullopt;
  return LogicalSize{w->get<double>(), h->get<double>()};
}

}  // namespace

ChannelScreenInfo::ChannelScreenInfo(engine::Messenger& messenger)
    : _channel(messenger, "screen_retriever") {}

DisplayInfo ChannelScreenInfo::parseDisplay(const nlohmann::json& display) {
  DisplayInfo info;
  if (auto s = sizeOf(display, "size")) info.size = *s;
  info.visibleSize = sizeOf(display, "visibleSize");
  // The area needs both parts, as its width and height come from the visible size. A bad position
  // leaves the size in place.
  if (info.visibleSize && display.contains("visiblePosition")) {
    const auto& p = display["visiblePosition"];
    // A missing dx or dy reads as null, which is not a number, so the lookups below find their
    // keys.
    if (p.is_object() && p.value("dx", nlohmann::json()).is_number() &&
        p.value("dy", nlohmann::json()).is_number()) {
      info.visibleArea = LogicalRect{p["dx"].get<double>(), p["dy"].get<double>(),
                                     info.visibleSize->width, info.visibleSize->height};
    }
  }
  return info;
}

async::Task<DisplayInfo> ChannelScreenInfo::primaryDisplay() {
  nlohmann::json display = co_await engine::invoke(_channel, "getPrimaryDisplay");
  co_return parseDisplay(display);
}

}  // namespace client
