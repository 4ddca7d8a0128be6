#pragma once
// The user's routing rules: a card of rows in order of precedence, each with its switch, the
// editor sheet for adding and changing one, and the pending banner while a change waits for a
// restart of the core. Leaving with a change pending applies it first.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/switch.h>

#include "client/components/app_card.h"
#include "client/components/page_title_bar.h"
#include "client/controllers/settings/app_picker_model.h"
#include "client/controllers/settings/routing_rules_model.h"
#include "client/screens/settings/engine_settings_widgets.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

class RoutingRulesPage : public ui::Page {
 public:
  explicit RoutingRulesPage(Translate translate, SettingsEngine& engine = settingsEngine());
  ~RoutingRulesPage() override;

  Gtk::Widget& widget() override { return _root; }
  RoutingRulesModel& model() { return _model; }

  // The back control: closes, or applies a pending change first.
  void back();
  // The editor sheet for the rule at `index`, or for a new rule.
  void openEditor(std::optional<int> index = std::nullopt);
  // Replaces the process and application lists of the pick button (tests).
  void setPickerFetch(AppPickerModel::Fetch fetch) { _pickerFetch = std::move(fetch); }

 private:
  struct Row {
    Gtk::Box* texts;
    Gtk::Switch* toggle;
  };
  void render();
  void rebuildRows();
  Gtk::Widget& makeRow(int index, const RoutingRule& rule);
  void close();

  Translate _translate;
  RoutingRulesModel _model;
  AppPickerModel::Fetch _pickerFetch;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  PageTitleBar _bar;
  Gtk::Spinner _spinner;
  Gtk::ScrolledWindow _scroll;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  PendingBanner _banner;
  Gtk::Box _empty{Gtk::ORIENTATION_VERTICAL};
  AppCard _card;
  Gtk::Box _rows{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _priority;
  std::vector<Row> _rowWidgets;
  std::string _builtFor;
  bool _rendering = false;
};

}  // namespace client
