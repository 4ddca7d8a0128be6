#pragma once
#include <string>

#include <gtkmm/label.h>

#include "client/components/settings_tile_row.h"

namespace client {

// A settings row that only informs: icon, title, and the value at the right end in the muted
// colour. It takes no taps.
class SettingsInfoTile : public SettingsTileRow {
 public:
  SettingsInfoTile(const std::string& icon, const std::string& title, const std::string& value);

  void setValue(const std::string& value) { _value.set_text(value); }
  Gtk::Label& valueLabel() { return _value; }

 private:
  Gtk::Label _value;
};

}  // namespace client
