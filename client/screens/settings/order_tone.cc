/*
 * Maps an order's tone to a CSS class and its colours, and a status icon name to a desktop icon.
 * The class put on a widget and the rule that styles it both take their suffix from toneName(),
 * which keeps them matched. The classes have no effect until registerOrderToneStyles() has run.
 */
#include "client/screens/settings/order_tone.h"

#include <array>
#include <utility>

#include "platform/ui/theme.h"

namespace client {
namespace {

const char* toneName(OrderTone tone) {
  switch (tone) {
    case OrderTone::orange: return "orange";
    case OrderTone::blue: return "blue";
    case OrderTone::grey: return "grey";
    case OrderTone::green: return "green";
    case OrderTone::purple: return "purple";
    case OrderTone::primary: return "primary";
    case OrderTone::outline: return "outline";
  }
  // Reached for a value outside the enumerators. toneColour() falls back to the outline colour
  // likewise, so name and colour still agree.
  return "outline";
}

// Five tones are fixed colours, the same in every scheme; primary and outline follow the scheme.
ui::Color toneColour(OrderTone tone, const ui::ColorScheme& scheme) {
  switch (tone) {
    case OrderTone::orange: return ui::Color::fromArgb(0xFFFF9800);
    case OrderTone::blue: return ui::Color::fromArgb(0xFF2196F3);
    case OrderTone::grey: return ui::Color::fromArgb(0xFF9E9E9E);
    case OrderTone::green: return ui::Color::fromArgb(0xFF4CAF50);
    case OrderTone::purple: return ui::Color::fromArgb(0xFF9C27B0);
    case OrderTone::primary: return scheme.primary;
    case OrderTone::outline: return scheme.outline;
  }
  return scheme.outline;
}

std::string toneStyle(const ui::StyleContext& s) {
  std::string css;
  // A new tone must be added to this list as well as to both switches, or its class would have no
  // rule.
  for (OrderTone tone : {OrderTone::orange, OrderTone::blue, OrderTone::grey, OrderTone::green, OrderTone::purple,
                         OrderTone::primary, OrderTone::outline}) {
    const ui::Color c = toneColour(tone, s.scheme);
    const std::string cls = ".order-tone-" + std::string(toneName(tone));
    css += cls + " { color: " + c.css() + "; background-color: " + c.withAlpha(0.12).css() + "; }\n";
    // Names the labels and images inside as well, so that a theme's plain label or image colour
    // does not override the tone.
    css += cls + " label, " + cls + " image { color: " + c.css() + "; }\n";
  }
  return css;
}

}  // namespace

std::string orderToneClass(OrderTone tone) { return std::string("order-tone-") + toneName(tone); }

std::string orderStatusIcon(std::string_view materialName) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 6> kIcons{{
      {"schedule", "alarm-symbolic"},
      {"payment", "auth-smartcard-symbolic"},
      {"cancel", "process-stop-symbolic"},
      {"check_circle_outline", "emblem-ok-symbolic"},
      {"monetization_on", "emblem-default-symbolic"},
      {"help_outline", "dialog-question-symbolic"},
  }};
  for (const auto& [name, icon] : kIcons) {
    if (name == materialName) return icon;
  }
  // An unlisted name gets the same question mark as help_outline.
  return "dialog-question-symbolic";
}

void registerOrderToneStyles() {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("order-tones", toneStyle);
    return true;
  }();
  (void)registered;
}

}  // namespace client
