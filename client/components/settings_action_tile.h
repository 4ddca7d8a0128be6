#pragma once
#include <functional>
#include <string>

#include <gtkmm/spinner.h>

#include "client/components/pressable.h"
#include "client/components/scaled_icon.h"
#include "client/components/settings_tile_row.h"

namespace client {

// A settings row that leads somewhere: icon, title, and at the right a chevron or, while
// loading, a small spinner. The whole row is a Pressable that takes no taps while loading.
class SettingsActionTile : public Pressable {
 public:
  SettingsActionTile(const std::string& icon, const std::string& title, std::function<void()> onTap,
                     bool loading = false);

  void setTitle(const std::string& title) { _row.setTitle(title); }
  void setLoading(bool loading);
  bool loading() const { return _loading; }
  Gtk::Label& titleLabel() { return _row.titleLabel(); }

 private:
  SettingsTileRow _row;
  Gtk::Box _end;
  ScaledIcon _chevron{"go-next-symbolic", 18};
  Gtk::Spinner _spinner;
  bool _loading = false;
};

}  // namespace client
