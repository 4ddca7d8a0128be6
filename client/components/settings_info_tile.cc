#include "client/components/settings_info_tile.h"

namespace client {

SettingsInfoTile::SettingsInfoTile(const std::string& icon, const std::string& title, const std::string& value)
    : SettingsTileRow(icon, title) {
  _value.get_style_context()->add_class("settings-tile-value");
  _value.set_text(value);
  _value.set_xalign(1);
  // A long address gives way at its end rather than pushing the title out.
  _value.set_ellipsize(Pango::ELLIPSIZE_END);
  _value.set_max_width_chars(24);
  titleLabel().set_hexpand(false);
  titleLabel().set_ellipsize(Pango::ELLIPSIZE_NONE);
  setEnd(_value);
}

}  // namespace client
