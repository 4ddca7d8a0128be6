#pragma once
#include <string>

#include <gtkmm/image.h>

#include "platform/ui/scoped_connection.h"

namespace client {

// A themed (symbolic) icon of a logical size that grows and shrinks with the interface scale;
// its colour is the CSS colour of the widget.
class ScaledIcon : public Gtk::Image {
 public:
  ScaledIcon(const std::string& iconName, double logicalSize);

  void setIcon(const std::string& iconName);
  const std::string& iconName() const { return _iconName; }

 private:
  void applyScale();

  std::string _iconName;
  double _size;
  ui::ScopedConnection _themeChanged;
};

}  // namespace client
