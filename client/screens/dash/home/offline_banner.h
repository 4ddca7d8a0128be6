#pragma once
// The card at the top of the home page while the client works from its offline snapshot: what
// is shown and since when, and a way to try the panel again now.
#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "client/components/app_card.h"
#include "client/screens/dash/home/home_card_parts.h"

namespace client {

class OfflineBanner : public AppCard {
 public:
  explicit OfflineBanner(std::function<void()> onReconnect);

  // `reconnecting`: a spinner in place of the button, and the subtitle says so.
  void show(const std::string& title, const std::string& subtitle, const std::string& buttonText, bool reconnecting,
            double scale = 1.0);

 private:
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL};
  home_card::IconTile _icon{IconShape::cloudOff, 34, 10};
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _title, _subtitle;
  Gtk::Button _reconnect;
  Gtk::Spinner _spinner;
};

}  // namespace client
