#pragma once
// The home page's node card: which entry of the selector carries the traffic, the member a
// group uses now and its delay, or what the page is doing while the core is not running yet.
// It takes taps only when the selector's members are known; otherwise it is drawn at half
// opacity and swallows them.
#include <functional>
#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>

#include "client/components/app_card.h"
#include "client/components/line_icon.h"
#include "client/components/node_flag.h"
#include "client/components/pressable.h"
#include "client/components/signal_bars.h"
#include "client/controllers/home/node_card_model.h"

namespace client {

class NodeCard : public Pressable {
 public:
  NodeCard();
  ~NodeCard() override;

  // Redraws the card; `onTap` runs only while the card is ready.
  void show(const NodeCardModel& model, std::function<void()> onTap, double scale);

 private:
  class IconBack;

  AppCard _card;
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Overlay _iconSquare;
  std::unique_ptr<IconBack> _iconBack;
  Gtk::Spinner _spinner;
  LineIcon _globe{IconShape::globe, 19};
  NodeFlag _flag;
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _caption, _main;
  SignalBars _bars;
  LineIcon _chevron{IconShape::chevronRight, 16};
};

}  // namespace client
