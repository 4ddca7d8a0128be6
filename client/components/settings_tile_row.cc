/*
 * Lays out a settings row as an icon, a title that takes the free width, and an optional widget at
 * the right end. The constructor builds the first two and registers the stylesheet shared by these
 * rows, including the classes that the tiles built on this row put on their end widgets. Those
 * tiles call setEnd afterwards with a widget of their own.
 */
#include "client/components/settings_tile_row.h"

#include "client/components/text_wrap.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string settingsTileStyle(const ui::StyleContext& s) {
  std::string css;
  css += ".settings-tile { padding: " + s.px(14) + " " + s.px(16) + "; }\n";
  css += ".settings-tile-icon { color: " + s.scheme.onSurfaceVariant.css() + "; margin-right: " + s.px(12) + "; }\n";
  css += ".settings-tile-title { font-size: " + s.px(14) + "; color: " + s.scheme.onSurface.css() + "; }\n";
  css += ".settings-tile-value { font-size: " + s.px(14) + "; color: " + s.scheme.onSurfaceVariant.css() +
         "; margin-left: " + s.px(8) + "; }\n";
  css += ".settings-tile-end { min-width: " + s.px(24) + "; min-height: " + s.px(24) + "; margin-left: " +
         s.px(8) + "; color: " + s.scheme.onSurfaceVariant.css() + "; }\n";
  return css;
}

}  // namespace

SettingsTileRow::SettingsTileRow(const std::string& icon, const std::string& title)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), _icon(icon, 20) {
  // Registered by the first row made; later rows only add the classes.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("settings-tile", settingsTileStyle);
    return true;
  }();
  (void)registered;
  get_style_context()->add_class("settings-tile");
  _icon.get_style_context()->add_class("settings-tile-icon");
  _icon.set_valign(Gtk::ALIGN_CENTER);
  _title.get_style_context()->add_class("settings-tile-title");
  _title.set_text(title);
  _title.set_xalign(0);
  // A title that the control beside it leaves too little room for takes a second line rather
  // than being cut ("Interface scale" beside the five scales).
  wrapText(_title);
  _title.set_hexpand(true);
  pack_start(_icon, Gtk::PACK_SHRINK);
  pack_start(_title, Gtk::PACK_EXPAND_WIDGET);
  show_all_children();
}

// pack_end fills from the right, so a second call would add its widget to the left of the first,
// not replace it.
void SettingsTileRow::setEnd(Gtk::Widget& end) {
  end.set_valign(Gtk::ALIGN_CENTER);
  pack_end(end, Gtk::PACK_SHRINK);
  // Shows the end widget but not its children, so SettingsActionTile can keep either its chevron
  // or its spinner hidden inside.
  end.show();
}

}  // namespace client
