#pragma once
// The routing-mode card of the settings page: reads the mode from the running core (or the
// stored choice while none runs) and switches it live through the core's control API. The
// choice is kept under prefkeys::clashMode, which the home page applies again after every core start.
// The object goes with its page: work still running then stops where it waits.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/controllers/settings/settings_engine.h"
#include "client/services/app_toast.h"
#include "platform/prefs/prefs.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class RoutingModeSwitch {
 public:
  static const std::vector<std::string>& defaultModeList();  // rule, global

  // The choice is kept in `prefs`; a failed store shows on `toasts`.
  RoutingModeSwitch(SettingsEngine& engine, prefs::Store& prefs, Toasts toasts);
  RoutingModeSwitch(const RoutingModeSwitch&) = delete;
  RoutingModeSwitch& operator=(const RoutingModeSwitch&) = delete;

  // Told after every change the view shows.
  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  // The mode the picker shows (none until known: the picker then highlights its first entry),
  // the entries it offers, and whether a switch is running (the picker is dimmed).
  const std::optional<std::string>& mode() const { return _mode; }
  std::vector<std::string> pickerModes() const { return _modeList.empty() ? defaultModeList() : _modeList; }
  bool switchingMode() const { return _switchingMode; }

  // Start without waiting: page opening, pull-to-refresh, the settings tab, the proxy settings
  // page's refresh. And the picker's change handler.
  void reload();
  void pick(std::string mode);

  async::Task<void> _loadClashMode();
  async::Task<void> _setClashMode(std::string mode);

  async::Scope& scope() { return _scope; }

 private:
  void _showStored(const std::optional<std::string>& stored);
  // Stores the choice and waits for the disk; false (logged) when it could not be written.
  async::Task<bool> _storeMode(std::string mode);
  void _update();

  SettingsEngine& _engine;
  prefs::Store& _prefs;
  Toasts _toasts;
  std::optional<std::string> _mode;
  std::vector<std::string> _modeList;
  bool _switchingMode = false;
  // Counts picks, so that a load begun before one does not put the older mode back.
  unsigned _picks = 0;
  std::function<void()> _onChanged;
  async::Scope _scope;
};

}  // namespace client
