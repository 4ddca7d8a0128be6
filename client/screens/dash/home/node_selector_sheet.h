#pragma once
// The node selector: a bottom sheet listing every entry of the core's selector with its rate
// label, the member a group uses now and its delay, a speed test of all entries at once, and
// the tapped entry as its result (the sheet closes first; the page then switches to it).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/lazy_rows.h"
#include "client/components/line_icon.h"
#include "client/components/locale_texts.h"
#include "client/components/scroll_shadow.h"
#include "client/controllers/home/node_selector_model.h"
#include "client/services/translate.h"
#include "platform/ui/scoped_connection.h"

namespace client {

class NodeSelectorSheet : public AppSheet<std::string> {
 public:
  static constexpr double maxHeightShare = 0.65;

  NodeSelectorSheet(HomeController& home, Translate translate);
  ~NodeSelectorSheet() override;

  NodeSelectorModel& model() { return _model; }
  // Called from the sheet's destructor: the page that opened it holds it by pointer and must
  // hear when it goes, whoever takes it down first (none: nobody is told).
  void onDestroyed(std::function<void()> gone) { _onDestroyed = std::move(gone); }
  // Draws the rows again from the sheet's state and the page's current node.
  void refresh();
  // Draws one entry's row again: a delay result changes nothing else.
  void refreshRow(const std::string& tag);
  // Draws the rows again when the page's current node is no longer the one they show.
  void followCurrentNode();

 private:
  class Row;

  void limitTo(int windowHeight);
  void addRow(std::size_t index);

  HomeController& _home;
  Translate _translate;
  NodeSelectorModel _model;
  Gtk::Box _header{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _title, _badge;
  Gtk::Stack _action;
  Gtk::Button _speedTest;
  Gtk::Box _speedFace{Gtk::ORIENTATION_HORIZONTAL};
  LineIcon _speedIcon{IconShape::speed, 16};
  Gtk::Label _speedLabel;
  Gtk::Spinner _spinner;
  Gtk::Separator _divider;
  Gtk::ScrolledWindow _scroll;
  Gtk::Box _list{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<ScrollShadow> _shadow;
  std::unique_ptr<LazyRows> _lazy;
  std::vector<std::unique_ptr<Row>> _rows;
  std::map<std::string, Row*> _rowByTag;
  Subscription _result;
  std::optional<std::string> _drawnCurrent;
  ui::ScopedConnection _windowSize;
  LocaleTexts _texts{_translate};
  std::function<void()> _onDestroyed;
};

}  // namespace client
