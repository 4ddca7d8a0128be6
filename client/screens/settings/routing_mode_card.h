#pragma once
// The card of the settings page's proxy section: the routing mode, switched live on the running
// core with the mode picker, and the way to the advanced proxy settings.
#include <functional>
#include <memory>

#include <gtkmm/box.h>

#include "client/components/app_card.h"
#include "client/components/mode_picker.h"
#include "client/components/settings_action_tile.h"
#include "client/components/settings_tile_row.h"
#include "client/controllers/settings/routing_mode_switch.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/async/task.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/page.h"
#include "platform/ui/scoped_connection.h"

namespace client {

class RoutingModeCard : public AppCard {
 public:
  // `push` opens a page over the settings page; `prefs` keeps the mode and the proxy settings;
  // outcomes show on `toasts`.
  RoutingModeCard(Translate translate, Toasts toasts, std::function<void(std::unique_ptr<ui::Page>)> push,
                  SettingsEngine& engine, prefs::Store& prefs);
  ~RoutingModeCard() override;

  RoutingModeSwitch& modes() { return _modes; }
  ModePicker& picker() { return *_picker; }
  // The settings page's reading of the mode: on opening, pull-to-refresh and the settings tab.
  async::Task<void> loadClashMode() { return _modes._loadClashMode(); }
  void openAdvanced();

 private:
  void render();

  Translate _translate;
  Toasts _toasts;
  std::function<void(std::unique_ptr<ui::Page>)> _push;
  SettingsEngine& _engine;
  prefs::Store& _prefs;
  RoutingModeSwitch _modes;
  Gtk::Box _rows{Gtk::ORIENTATION_VERTICAL};
  SettingsTileRow _modeRow;
  ModePicker* _picker = nullptr;
  SettingsActionTile _advanced;
  ui::ScopedConnection _themeChanged;
  l10n::LocaleSubscription _localeChanged;
};

}  // namespace client
