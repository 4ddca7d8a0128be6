/*
 * Draws a card with an icon, two lines of text and, at its right end, either a reconnect button or
 * a spinner. The constructor builds and packs the widgets once; show then fills in texts, colours
 * and sizes and picks which of the two is seen. The card keeps no reconnecting state of its own:
 * the caller passes it with every show, and a click just runs the callback given at construction.
 */
#include "client/screens/dash/home/offline_banner.h"

#include "platform/ui/theme.h"

namespace client {
namespace {

std::string bannerStyle(const ui::StyleContext& s) {
  const ui::ColorScheme& c = s.scheme;
  std::string css;
  // The theme's own button image, shadow and border are switched off, since they would cover or
  // frame the flat tint set here.
  css += "button.home-offline-reconnect { min-height: 0; padding: " + s.px(6) + " " + s.px(10) +
         "; border-radius: " + s.px(8) + "; border: none; background-image: none; box-shadow: none; "
         "text-shadow: none; background-color: " + c.primary.withAlpha(0.1).css() + "; color: " + c.primary.css() +
         "; font-size: " + s.px(12) + "; font-weight: 600; }\n";
  css += "button.home-offline-reconnect:hover { background-color: " + c.primary.withAlpha(0.16).css() + "; }\n";
  // The label inside the button is a node of its own, which a theme may colour directly;
  // inheriting ties it to the button's colour.
  css += "button.home-offline-reconnect label { color: inherit; }\n";
  return css;
}

const ui::Color kBannerOrange = ui::Color::fromArgb(0xFFFF9500);

}  // namespace

OfflineBanner::OfflineBanner(std::function<void()> onReconnect) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("home-offline-banner", bannerStyle);
    return true;
  }();
  (void)registered;
  set_name("home-offline-banner");
  _icon.set_name("home-offline-icon");
  _icon.set_valign(Gtk::ALIGN_CENTER);
  _title.set_name("home-offline-title");
  _subtitle.set_name("home-offline-subtitle");
  _title.set_halign(Gtk::ALIGN_START);
  _subtitle.set_halign(Gtk::ALIGN_START);
  // Long texts of some locales shorten rather than widen the page.
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _subtitle.set_ellipsize(Pango::ELLIPSIZE_END);
  _title.set_xalign(0);
  _subtitle.set_xalign(0);
  _texts.pack_start(_title, Gtk::PACK_SHRINK);
  _texts.pack_start(_subtitle, Gtk::PACK_SHRINK);
  _texts.set_valign(Gtk::ALIGN_CENTER);
  _reconnect.set_name("home-reconnect-button");
  _reconnect.get_style_context()->add_class("home-offline-reconnect");
  _reconnect.set_valign(Gtk::ALIGN_CENTER);
  // The callback is copied into the handler and called without a check, so it must not be empty.
  _reconnect.signal_clicked().connect([onReconnect] { onReconnect(); });
  _spinner.set_name("home-reconnect-spinner");
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.set_size_request(16, 16);
  _spinner.set_margin_start(10);
  _spinner.set_margin_end(10);
  _row.pack_start(_icon, Gtk::PACK_SHRINK);
  // The texts take the width left by the icon and the right end, so they are what shortens in a
  // narrow card.
  _row.pack_start(_texts, Gtk::PACK_EXPAND_WIDGET);
  _row.pack_end(_reconnect, Gtk::PACK_SHRINK);
  _row.pack_end(_spinner, Gtk::PACK_SHRINK);
  setChild(_row);
  // Makes button and spinner both visible for now; show has to run before the card is seen to
  // settle which one stays.
  show_all_children();
}

// May be called again at any time, since each call sets everything that depends on theme, language
// or state. The scale s reaches just the row's outer margins: at 1.5 the side margin goes from 14
// to 21, while the title stays at 13.
void OfflineBanner::show(const std::string& title, const std::string& subtitle, const std::string& buttonText,
                         bool reconnecting, double s) {
  const ui::ColorScheme& scheme = ui::Theme::instance().scheme();
  const ui::Color strong = scheme.dark() ? ui::Color::fromArgb(0xFFFFFFFF) : ui::Color::fromArgb(0xFF1C1C1E);
  _row.set_margin_start(home_card::px(14 * s));
  _row.set_margin_end(home_card::px(14 * s));
  _row.set_margin_top(home_card::px(10 * s));
  _row.set_margin_bottom(home_card::px(10 * s));
  _row.set_spacing(0);
  _icon.set(kBannerOrange, 0.12, 34, 18);
  _icon.set_margin_end(home_card::px(12));
  _texts.set_spacing(home_card::px(2));
  _texts.set_margin_end(home_card::px(8));
  _title.set_text(title);
  home_card::styleText(_title, 13, Pango::WEIGHT_BOLD, strong);
  _subtitle.set_text(subtitle);
  home_card::styleText(_subtitle, 11, Pango::WEIGHT_NORMAL, home_card::secondaryText(scheme));
  _reconnect.set_label(buttonText);
  // Looked up after set_label, which creates the button's label child when there is none yet.
  if (auto* label = dynamic_cast<Gtk::Label*>(_reconnect.get_child())) {
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    // Keeps a long translation from taking the room of the two texts: the button asks for 12
    // characters at most and ends in an ellipsis.
    label->set_max_width_chars(12);
  }
  _spinner.set_size_request(home_card::px(16), home_card::px(16));
  _spinner.set_margin_start(home_card::px(10));
  _spinner.set_margin_end(home_card::px(10));
  _reconnect.set_visible(!reconnecting);
  _spinner.set_visible(reconnecting);
  // The animation is stopped as well as hidden, so it does not run on unseen.
  if (reconnecting) {
    _spinner.start();
  } else {
    _spinner.stop();
  }
}

}  // namespace client
