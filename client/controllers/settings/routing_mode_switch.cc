#include "client/controllers/settings/routing_mode_switch.h"

#include "client/services/app_logger.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/json_text.h"
#include "platform/async/attempt.h"
#include "platform/async/failure.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"

namespace client {

const std::vector<std::string>& RoutingModeSwitch::defaultModeList() {
  static const std::vector<std::string> modes{"rule", "global"};
  return modes;
}

RoutingModeSwitch::RoutingModeSwitch(SettingsEngine& engine, prefs::Store& prefs, Toasts toasts)
    : _engine(engine), _prefs(prefs), _toasts(toasts) {}

void RoutingModeSwitch::reload() { _scope.spawn(_loadClashMode(), "routing mode load"); }

void RoutingModeSwitch::pick(std::string mode) { _scope.spawn(_setClashMode(std::move(mode)), "routing mode switch"); }

void RoutingModeSwitch::_update() {
  if (_onChanged) _onChanged();
}

void RoutingModeSwitch::_showStored(const std::optional<std::string>& stored) {
  _mode = stored.value_or("rule");
  _modeList = defaultModeList();
  _update();
}

async::Task<void> RoutingModeSwitch::_loadClashMode() {
  const std::optional<std::string> stored = _prefs.find(prefkeys::clashMode);
  const unsigned picksBefore = _picks;
  if (_engine.isRunning()) {
    auto asked = co_await async::attempt(_engine.fetchClashConfig());
    // The user picked a mode while the core was asked: that pick is what shows.
    if (_picks != picksBefore) co_return;
    const std::optional<nlohmann::json> configs = asked ? *asked : std::nullopt;
    const ReportedMode reported = reportedMode(configs);
    // A "mode" that is null or no text is a broken answer: the stored choice is shown instead.
    if (reported.readable) {
      std::vector<std::string> list;
      auto modes = configs->find("mode-list");
      if (modes != configs->end() && modes->is_array()) {
        for (const auto& entry : *modes) list.push_back(json_text::text(nlohmann::ordered_json(entry)));
      }
      _mode = reported.mode;
      _modeList = list.empty() ? defaultModeList() : list;
      _update();
      co_return;
    }
  }
  if (_picks != picksBefore) co_return;
  _showStored(stored);
}

async::Task<void> RoutingModeSwitch::_setClashMode(std::string mode) {
  if (_switchingMode || (_mode && *_mode == mode)) co_return;
  ++_picks;
  const std::optional<std::string> previous = _mode;
  _mode = mode;
  _switchingMode = true;
  _update();
  async::Outcome<void> switched = async::Outcome<void>::done();
  if (_engine.isRunning()) switched = co_await async::attempt(_engine.setClashMode(mode));
  bool stored = false;
  if (switched) stored = co_await _storeMode(mode);
  if (!switched) {
    _mode = previous;
  } else if (!stored) {
    // A choice that did not reach the disk is not shown as made: the next core start would
    // apply the old one. The running core goes back to the mode the picker shows again.
    if (_engine.isRunning() && previous) (void)co_await async::attempt(_engine.setClashMode(*previous));
    _mode = previous;
    _toasts.error(l10n::tr("common.local_write_failed"));
  }
  _switchingMode = false;
  _update();
}

async::Task<bool> RoutingModeSwitch::_storeMode(std::string mode) {
  auto& store = _prefs;
  const std::optional<std::string> before = store.find(prefkeys::clashMode);
  async::Outcome<void> written = co_await async::attempt(store.set(prefkeys::clashMode, mode).join());
  if (written) co_return true;
  appLogger.w("[Settings] routing mode not stored: " + written.describe());
  // Memory back to what the disk holds, so that no later write carries the refused choice.
  if (before) {
    store.set(prefkeys::clashMode, *before);
  } else {
    store.remove(prefkeys::clashMode);
  }
  co_return false;
}

}  // namespace client
