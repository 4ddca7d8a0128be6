#pragma once
#include <optional>

#include <gtkmm/box.h>

namespace client {

// The rounded card every page is built from: corner radius 14, a hairline border, one soft
// shadow, the card colour of the scheme, and the given inner spacing around the child.
class AppCard : public Gtk::Box {
 public:
  // `padding` in logical pixels, the same on every side (4, 8, 10, 12, 14, 16 or 20); none
  // for no inner spacing.
  explicit AppCard(std::optional<double> padding = std::nullopt);

  // Puts the card's content in (the card holds one child).
  void setChild(Gtk::Widget& child);

  static constexpr const char* styleClass = "app-card";
};

}  // namespace client
