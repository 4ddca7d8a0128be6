/*
 * Drives the proxy settings page: it loads the stored switches, port, counts and rule-set date,
 * and carries out changes that may need the core restarted. `start` fills the fields, and each
 * change updates its field and calls `_update` so that the page redraws. Core restarts, port
 * changes and rule-set downloads go through the engine's `outlivingPage`, and their outcomes come
 * back as values that are turned into toasts or log lines. Preference reads and spawned work share
 * the model's one store and one scope.
 */
#include "client/controllers/settings/proxy_settings_model.h"

#include <ctime>

#include "client/models/json_readers.h"
#include "client/services/app_logger.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/chain_proxy_store.h"
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/routing_rule_store.h"
#include "client/services/singbox/singbox_service.h"
#include "platform/async/attempt.h"
#include "platform/async/failure.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"

namespace client {

namespace {

template <class Entry>
int enabledCount(const std::vector<Entry>& entries) {
  int count = 0;
  for (const auto& entry : entries) count += entry.enabled ? 1 : 0;
  return count;
}

std::string twoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

}  // namespace

ProxySettingsModel::ProxySettingsModel(SettingsEngine& engine, prefs::Store& prefs,
                                       std::optional<std::string> clashMode, std::function<void()> onRefresh,
                                       Toasts toasts)
    : _engine(engine), _prefs(prefs), _toasts(toasts), _onRefresh(std::move(onRefresh)),
      _clashMode(std::move(clashMode)) {}

// `valid` says whether the text is acceptable, `port` whether it names a custom port. Blank text
// is valid without a port, which means the default; "1023" and "65536" are invalid, "1024" and
// "65535" are the outermost ports accepted.
MixedPortText ProxySettingsModel::parseMixedPortText(const std::string& text) {
  const std::string trimmed = json_text::trim(text);
  if (trimmed.empty()) return {true, std::nullopt};
  auto value = json_read::parseInteger(trimmed);
  if (!value || *value < 1024 || *value > 65535) return {false, std::nullopt};
  // The default port is never stored as a custom one.
  if (*value == SingboxService::kDefaultMixedPort) return {true, std::nullopt};
  return {true, static_cast<int>(*value)};
}

std::string ProxySettingsModel::_fmtDate(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  // `tm_year` counts from 1900 and `tm_mon` from 0, so a `tm_mon` of 2 prints as "03". The day is
  // that of the local time zone.
  return std::to_string(local.tm_year + 1900) + "-" + twoDigits(local.tm_mon + 1) + "-" + twoDigits(local.tm_mday);
}

void ProxySettingsModel::_update() {
  if (_onChanged) _onChanged();
}

// Three cases: loopback while LAN access is off, the wildcard address while it is on but no LAN
// address has been found, else the address found. The port is asked of the engine each time, so it
// follows a port change without a copy here.
std::string ProxySettingsModel::listeningAddress() const {
  const int port = _engine.mixedPort();
  if (!_allowLan) return hostPort("127.0.0.1", false, port);
  if (!_lanIp) return hostPort("0.0.0.0", false, port);
  return hostPort(_lanIp->address, _lanIp->ipv6, port);
}

void ProxySettingsModel::copyAddress(const std::function<void(const std::string&)>& putOnClipboard) {
  if (!_clashMode) return;
  // Built once, so the toast names exactly what went to the clipboard.
  const std::string address = listeningAddress();
  putOnClipboard(address);
  _toasts.success(l10n::tr("settings.copied_addr", {address}));
}

// The plain calls have set their fields when this returns, while the two counts come from spawned
// tasks and may follow later. Each load announces its own result, so the page must cope with being
// partly filled.
void ProxySettingsModel::start() {
  _loadAllowLan();
  _loadCustomPort();
  _resolveLocalIp();
  _scope.spawn(_loadRuleCount(), "routing rule count");
  _scope.spawn(_loadChainCount(), "chain proxy count");
  _loadRuleSetInfo();
}

void ProxySettingsModel::_loadAllowLan() {
  _allowLan = _prefs.find(prefkeys::allowLan).value_or(false);
  _update();
}

void ProxySettingsModel::_loadCustomPort() {
  _customPort = _engine.customMixedPort();
  _update();
}

void ProxySettingsModel::_resolveLocalIp() {
  try {
    // When no address is picked, or listing the interfaces throws, `_lanIp` keeps its earlier
    // value; a refresh therefore never blanks an address already shown.
    if (auto picked = pickLanAddress(_engine.interfaceAddresses())) {
      _lanIp = picked;
      _update();
    }
  } catch (const std::exception& e) {
    appLogger.d(std::string("[ProxySettings] interface list failed: ") + e.what());
  }
}

async::Task<void> ProxySettingsModel::_loadRuleCount() {
  std::vector<RoutingRule> rules = co_await RoutingRuleStore::load(_prefs);
  _ruleCount = enabledCount(rules);
  _update();
}

async::Task<void> ProxySettingsModel::_loadChainCount() {
  std::vector<ChainProxy> proxies = co_await ChainProxyStore::load(_prefs);
  _chainCount = enabledCount(proxies);
  _update();
}

void ProxySettingsModel::_loadRuleSetInfo() {
  _ruleSetUpdatedAt = _engine.ruleSetUpdatedAt();
  _update();
}

// Counts again from the stored list, so an edit must have reached the preferences before this is
// called.
void ProxySettingsModel::reloadRuleCount() { _scope.spawn(_loadRuleCount(), "routing rule count"); }
void ProxySettingsModel::reloadChainCount() { _scope.spawn(_loadChainCount(), "chain proxy count"); }

async::Task<void> ProxySettingsModel::_refresh() {
  _resolveLocalIp();
  _loadRuleSetInfo();
  // A failed fetch is passed on as an absent configuration, so it neither ends the refresh nor
  // keeps `_onRefresh` from running.
  auto configs = co_await async::attempt(_engine.fetchClashConfig());
  // A "mode" that is null or no text keeps the mode shown, and with it the listening address.
  if (const ReportedMode reported = reportedMode(configs ? *configs : std::nullopt); reported.readable) {
    _clashMode = reported.mode;
    _update();
  }
  if (_onRefresh) _onRefresh();
}

void ProxySettingsModel::setAllowLan(bool value) { _scope.spawn(_setAllowLan(value), "LAN access"); }

async::Task<void> ProxySettingsModel::_setAllowLan(bool value) {
  // Set before the store and the restart, so the switch moves at once. A failed restart does not
  // move it back: the stored value and the field stay as chosen.
  _allowLan = value;
  _update();
  // The change is in the store at once; the file write follows on its own.
  _scope.spawn(_prefs.set(prefkeys::allowLan, value).join(), "LAN access store");
  // Without a running core the stored value is all that changes, and no toast is shown.
  if (!_engine.isRunning()) co_return;
  async::Outcome<bool> restart = co_await _engine.outlivingPage(_engine.restartCore(std::nullopt));
  if (!restart) appLogger.w("[ProxySettings] restart for LAN access failed: " + restart.describe());
  // An answer of false and a thrown failure give the same error toast; only the failure is logged.
  if (restart && *restart) {
    _toasts.success(l10n::tr(value ? "settings.lan_enabled" : "settings.lan_disabled"));
  } else {
    _toasts.error(l10n::tr("routing.apply_failed"));
  }
}

std::string ProxySettingsModel::initialPortText() const { return _customPort ? std::to_string(*_customPort) : ""; }

// `sheet` is used again after the wait, so it must outlive this task. `saving` bars a second
// submit and is lowered only when the sheet stays open for another try.
async::Task<void> ProxySettingsModel::submitMixedPort(std::string text, MixedPortSheet* sheet) {
  if (sheet->saving) co_return;
  const MixedPortText parsed = parseMixedPortText(text);
  if (!parsed.valid) {
    _toasts.error(l10n::tr("settings.mixed_port_invalid"));
    co_return;
  }
  const std::optional<int> port = parsed.port;
  auto setSaving = [sheet](bool saving) {
    sheet->saving = saving;
    if (sheet->onChanged) sheet->onChanged();
  };
  setSaving(true);
  async::Shared<MixedPortChange> changing = _scope.start(_changeMixedPort(port));
  const MixedPortChange change = co_await changing;
  switch (change) {
    case MixedPortChange::inUse:
      // `*port` holds a value here, since `inUse` is answered only for a port that was given.
      _toasts.error(l10n::tr("settings.mixed_port_in_use", {std::to_string(*port)}));
      setSaving(false);
      break;
    case MixedPortChange::failed:
      _toasts.error(l10n::tr("routing.apply_failed"));
      setSaving(false);
      break;
    case MixedPortChange::restarted:
    case MixedPortChange::saved:
      // Closing may destroy the sheet, so nothing of it is touched afterwards; the toast needs
      // only the model.
      if (sheet->close) sheet->close();
      if (change == MixedPortChange::restarted) {
        _toasts.success(l10n::tr("settings.mixed_port_applied", {std::to_string(_engine.mixedPort())}));
      } else {
        _toasts.success(l10n::tr("settings.mixed_port_saved"));
      }
      break;
  }
}

// Checks the port before anything is changed, so `inUse` leaves the old setting in place. An empty
// `port` drops the custom one and skips the check.
async::Task<MixedPortChange> ProxySettingsModel::_changeMixedPort(std::optional<int> port) {
  // The port the running core holds itself would look taken.
  if (port && *port != _engine.mixedPort() && !_engine.isPortFree(*port)) co_return MixedPortChange::inUse;
  async::Outcome<bool> applied = co_await _engine.outlivingPage(_engine.applyMixedPort(port));
  // The preference was written before any restart, so it holds the new port either way.
  _customPort = port;
  _update();
  if (!applied) {
    appLogger.w("[ProxySettings] mixed port change failed: " + applied.describe());
    co_return MixedPortChange::failed;
  }
  // True means the core was restarted on the new port, false that the port was only saved.
  co_return *applied ? MixedPortChange::restarted : MixedPortChange::saved;
}

void ProxySettingsModel::updateRuleSets() { _scope.spawn(_updateRuleSets(), "rule-set update"); }

async::Task<void> ProxySettingsModel::_updateRuleSets() {
  if (_updatingRuleSets) co_return;
  _updatingRuleSets = true;
  _update();
  std::optional<int> proxyPort;
  // The port is passed on only while the core runs; otherwise the argument stays empty, as no core
  // would answer there.
  if (_engine.isRunning()) proxyPort = _engine.mixedPort();
  async::Outcome<RuleSetUpdateResult> download = co_await _engine.outlivingPage(_engine.updateRuleSets(proxyPort));
  if (download) {
    const RuleSetUpdateResult& result = *download;
    // The order of the cases matters: the last branch is left with updates where some sets failed
    // but not all. Two failures named "a" and "b" are then listed as "a, b", while a total failure
    // shows only the first error. With nothing failed and nothing updated, the sets were current.
    if (result.allFailed()) {
      _toasts.error(l10n::tr("ruleset.failed", {result.failed.begin()->second}));
    } else if (result.failed.empty() && !result.updated.empty()) {
      _toasts.success(l10n::tr("ruleset.updated", {std::to_string(result.updated.size())}));
    } else if (result.failed.empty()) {
      _toasts.info(l10n::tr("ruleset.up_to_date"));
    } else {
      std::string names;
      for (const auto& [name, error] : result.failed) names += (names.empty() ? "" : ", ") + name;
      _toasts.warning(l10n::tr("ruleset.partial", {names}));
    }
  }
  // Lowered before the rethrow below, or one failed download would block every later update. The
  // date is read again after a failure too.
  _updatingRuleSets = false;
  _update();
  _loadRuleSetInfo();
  // Left to the failure hook of the scope, like any failure nobody expects.
  download.rethrow();
}

}  // namespace client
