/*
 * Keeps a named icon at its logical size times the interface scale, working out the pixel size
 * again when the icon or the theme changes.
 */
#include "client/components/scaled_icon.h"

#include <cmath>

#include "platform/ui/theme.h"

namespace client {

ScaledIcon::ScaledIcon(const std::string& iconName, double logicalSize) : _size(logicalSize) {
  setIcon(iconName);
  applyScale();
  _themeChanged = ui::Theme::instance().signalChanged().connect([this] { applyScale(); });
}

void ScaledIcon::setIcon(const std::string& iconName) {
  if (iconName == _iconName) return;
  _iconName = iconName;
  set_from_icon_name(iconName, Gtk::ICON_SIZE_BUTTON);
  applyScale();
}

void ScaledIcon::applyScale() {
  // A logical 18 at scale 1.25 is 22.5, rounded to 23.
  set_pixel_size(static_cast<int>(std::lround(_size * ui::Theme::instance().scale())));
}

}  // namespace client
