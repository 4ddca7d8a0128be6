#pragma once
// One tile of the connect card: an icon square, the mode's title and state, and a status dot.
// It takes taps only while it has an action; without one it is drawn the same and ignores them.
#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <gtkmm/label.h>

#include "client/components/app_card.h"
#include "client/components/pressable.h"
#include "platform/ui/painter.h"

namespace client {

enum class ModeIcon { http, shield };

class ModeTile : public Pressable {
 public:
  ModeTile(ModeIcon icon, std::string name);
  ~ModeTile() override;

  // Redraws the tile; an empty action disables it.
  void show(bool active, const std::string& title, const std::string& value, std::function<void()> onTap,
            double scale);
  bool isActive() const { return _active; }

 private:
  class IconSquare;
  class StatusDot;

  AppCard _card;
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL};
  // The dot lies over the texts' right end, centred: the title may reach under its column, the
  // value keeps clear of it.
  Gtk::Overlay _end;
  Gtk::Label _title, _value;
  std::unique_ptr<IconSquare> _icon;
  std::unique_ptr<StatusDot> _dot;
  bool _active = false;
};

}  // namespace client
