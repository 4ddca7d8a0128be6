#include "client/screens/dash/home/offline_banner.h"

#include "platform/ui/theme.h"

namespace client {
namespace {

std::string bannerStyle(const ui::StyleContext& s) {
  std::string css;
  css += ".home-offline-title { font-size: " + s.px(13) + "; font-weight: 600; }\n";
  css += ".home-offline-subtitle { font-size: " + s.px(11) + "; color: " + s.scheme.outline.css() + "; }\n";
  css += ".home-offline-icon { font-size: " + s.px(18) + "; color: " + s.scheme.error.css() + "; }\n";
  return css;
}

}  // namespace

OfflineBanner::OfflineBanner(std::function<void()> onReconnect) : AppCard(12) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("home-offline-banner", bannerStyle);
    return true;
  }();
  (void)registered;
  set_name("home-offline-banner");
  // A cloud with no line to it.
  _icon.set_text("\u2601");
  _icon.get_style_context()->add_class("home-offline-icon");
  _title.get_style_context()->add_class("home-offline-title");
  _subtitle.get_style_context()->add_class("home-offline-subtitle");
  _title.set_name("home-offline-title");
  _subtitle.set_name("home-offline-subtitle");
  _title.set_halign(Gtk::ALIGN_START);
  _subtitle.set_halign(Gtk::ALIGN_START);
  // Long texts of some locales shorten rather than widen the page.
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _subtitle.set_ellipsize(Pango::ELLIPSIZE_END);
  _texts.pack_start(_title, Gtk::PACK_SHRINK);
  _texts.pack_start(_subtitle, Gtk::PACK_SHRINK);
  _texts.set_valign(Gtk::ALIGN_CENTER);
  _reconnect.set_name("home-reconnect-button");
  _reconnect.set_relief(Gtk::RELIEF_NONE);
  _reconnect.set_valign(Gtk::ALIGN_CENTER);
  _reconnect.signal_clicked().connect([onReconnect] { onReconnect(); });
  _spinner.set_name("home-reconnect-spinner");
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _row.set_spacing(10);
  _row.pack_start(_icon, Gtk::PACK_SHRINK);
  _row.pack_start(_texts, Gtk::PACK_EXPAND_WIDGET);
  _row.pack_end(_reconnect, Gtk::PACK_SHRINK);
  _row.pack_end(_spinner, Gtk::PACK_SHRINK);
  setChild(_row);
  show_all_children();
}

void OfflineBanner::show(const std::string& title, const std::string& subtitle, const std::string& buttonText,
                         bool reconnecting) {
  _title.set_text(title);
  _subtitle.set_text(subtitle);
  _reconnect.set_label(buttonText);
  if (auto* label = dynamic_cast<Gtk::Label*>(_reconnect.get_child())) {
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_max_width_chars(12);
  }
  _reconnect.set_visible(!reconnecting);
  _spinner.set_visible(reconnecting);
  if (reconnecting) {
    _spinner.start();
  } else {
    _spinner.stop();
  }
}

}  // namespace client
