#include "client/components/settings_action_tile.h"

namespace client {

SettingsActionTile::SettingsActionTile(const std::string& icon, const std::string& title,
                                       std::function<void()> onTap, bool loading)
    : Pressable(std::move(onTap)), _row(icon, title) {
  _end.get_style_context()->add_class("settings-tile-end");
  _chevron.set_halign(Gtk::ALIGN_CENTER);
  _chevron.set_valign(Gtk::ALIGN_CENTER);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  // Centred in the fixed slot without asking for more width: the title takes the free room.
  _end.set_center_widget(_chevron);
  _end.pack_start(_spinner, Gtk::PACK_EXPAND_WIDGET);
  // A later show_all of the page must not bring back the one that is hidden.
  _chevron.set_no_show_all(true);
  _spinner.set_no_show_all(true);
  _row.setEnd(_end);
  add(_row);
  _row.show();
  _chevron.show();
  _loading = !loading;
  setLoading(loading);
}

void SettingsActionTile::setLoading(bool loading) {
  if (loading == _loading) return;
  _loading = loading;
  _chevron.set_visible(!loading);
  _spinner.set_visible(loading);
  if (loading) {
    _spinner.start();
  } else {
    _spinner.stop();
  }
  setEnabled(!loading);
}

}  // namespace client
