#pragma once
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "client/components/scaled_icon.h"

namespace client {

// The layout both kinds of settings row share: the icon (20, muted), the title (14, the normal
// text colour) and whatever the row shows at its right end.
class SettingsTileRow : public Gtk::Box {
 public:
  SettingsTileRow(const std::string& icon, const std::string& title);

  void setTitle(const std::string& title) { _title.set_text(title); }
  Gtk::Label& titleLabel() { return _title; }
  ScaledIcon& icon() { return _icon; }
  // Put at the right end, after the title.
  void setEnd(Gtk::Widget& end);

 private:
  ScaledIcon _icon;
  Gtk::Label _title;
};

}  // namespace client
