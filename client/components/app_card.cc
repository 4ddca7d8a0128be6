/*
 * Styles the card through CSS: the first card built registers one style function with the theme,
 * and from then on a card only picks classes from that sheet. The colours and sizes come from the
 * StyleContext handed to the function, so the widget keeps none of them itself.
 */
#include "client/components/app_card.h"

#include "platform/ui/theme.h"

namespace client {
namespace {

std::string cardStyle(const ui::StyleContext& s) {
  const bool dark = s.scheme.dark();
  const std::string background = dark ? ui::Color::fromArgb(0xFF1B2433).css() : "#ffffff";
  const std::string border = dark ? ui::Color::fromArgb(0xFF2A3548).css() : "rgba(0,0,0,0.06)";
  const std::string shadow = dark ? "0 " + s.px(2) + " " + s.px(16) + " rgba(0,0,0,0.22)"
                                  : "0 " + s.px(2) + " " + s.px(12) + " rgba(0,0,0,0.04)";
  std::string css;
  css += ".app-card { background-color: " + background + "; border: " + s.px(0.5) + " solid " +
         border + "; border-radius: " + s.px(14) + "; box-shadow: " + shadow + "; }\n";
  // Only these seven paddings have a rule. A card built with another number gets a class that
  // nothing here matches, and so no inner spacing.
  for (int p : {4, 8, 10, 12, 14, 16, 20}) {
    css += ".app-card.pad-" + std::to_string(p) + " { padding: " + s.px(p) + "; }\n";
  }
  return css;
}

}  // namespace

AppCard::AppCard(std::optional<double> padding) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("app-card", cardStyle);
    return true;
  }();
  (void)registered;
  get_style_context()->add_class(styleClass);
  // The cast drops a fraction, so 12.0 and 12.5 both give the class pad-12.
  if (padding) {
    // Paddings come as CSS classes so that they follow the interface scale.
    get_style_context()->add_class("pad-" + std::to_string(static_cast<int>(*padding)));
  }
}

}  // namespace client

namespace client {

void AppCard::setChild(Gtk::Widget& child) {
  // The old content leaves first, since a box would otherwise show both children side by side in
  // its column.
  for (auto* old : get_children()) remove(*old);
  pack_start(child, Gtk::PACK_EXPAND_WIDGET);
}

}  // namespace client
