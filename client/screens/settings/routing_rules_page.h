#pragma once
// The user's routing rules: a card of rows in order of precedence, each with its switch, the
// editor sheet for adding and changing one, and the pending banner while a change waits for a
// restart of the core. Leaving with a change pending applies it first.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>

#include "client/components/page_title_bar.h"
#include "client/controllers/settings/app_picker_model.h"
#include "client/controllers/settings/routing_rules_model.h"
#include "client/screens/settings/entry_list_body.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

class RoutingRulesPage : public ui::Page {
 public:
  RoutingRulesPage(Translate translate, Toasts toasts, SettingsEngine& engine, prefs::Store& prefs);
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
  void render();
  Gtk::Widget& makeRow(int index, const RoutingRule& rule);
  void close();

  Translate _translate;
  Toasts _toasts;
  SettingsEngine& _engine;
  RoutingRulesModel _model;
  AppPickerModel::Fetch _pickerFetch;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  PageTitleBar _bar;
  EntryListBody _body;
  LocaleTexts _texts{_translate};
};

}  // namespace client
