#pragma once
// The proxy settings page's logic: the core's mixed port and where it listens, LAN access, the
// counts of enabled routing rules and chain proxies, and the rule-set download. Changes that a
// running core must pick up are stored first and then applied by a full restart.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/controllers/settings/settings_engine.h"
#include "client/services/app_toast.h"
#include "platform/prefs/prefs.h"
#include "client/services/network_interfaces.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

// The port sheet while it is open. Its Submit runs in the sheet's scope, so that what it does for
// the sheet (the busy button, its toasts, closing it) ends when the sheet goes.
struct MixedPortSheet {
  bool saving = false;
  // Closes the sheet.
  std::function<void()> close;
  // Redraws the sheet.
  std::function<void()> onChanged;
};

// What a port change came to.
enum class MixedPortChange { inUse, failed, restarted, saved };

// What the port field's text asks for.
struct MixedPortText {
  bool valid = false;
  // None for the default port (an empty field, or the default written out).
  std::optional<int> port;

  bool operator==(const MixedPortText&) const = default;
};

class ProxySettingsModel {
 public:
  // `prefs`: where the LAN switch and the user's lists are kept; `clashMode`: the mode the
  // settings page shows (none before it knew one); `onRefresh`: its routing-mode reload, run
  // after a pull-to-refresh; outcomes show on `toasts`.
  ProxySettingsModel(SettingsEngine& engine, prefs::Store& prefs, std::optional<std::string> clashMode,
                     std::function<void()> onRefresh, Toasts toasts);
  ProxySettingsModel(const ProxySettingsModel&) = delete;
  ProxySettingsModel& operator=(const ProxySettingsModel&) = delete;

  // A port from 1024 to 65535 in decimal or "0x" hexadecimal, trimmed; empty for the default.
  static MixedPortText parseMixedPortText(const std::string& text);
  // Local date as 2025-03-07.
  static std::string _fmtDate(std::chrono::system_clock::time_point time);

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  // The page treats the core as running while it holds a mode.
  const std::optional<std::string>& clashMode() const { return _clashMode; }
  bool allowLan() const { return _allowLan; }
  const std::optional<int>& customPort() const { return _customPort; }
  const std::optional<InterfaceAddress>& lanIp() const { return _lanIp; }
  int ruleCount() const { return _ruleCount; }
  int chainCount() const { return _chainCount; }
  const std::optional<std::chrono::system_clock::time_point>& ruleSetUpdatedAt() const { return _ruleSetUpdatedAt; }
  bool updatingRuleSets() const { return _updatingRuleSets; }

  // Where other programs reach the core's mixed port: loopback, or this machine's own address
  // (0.0.0.0 while unknown) with LAN access on; always the port the core was last started on.
  std::string listeningAddress() const;
  // Tapping the address: puts it on the clipboard (while a mode is known) and says so.
  void copyAddress(const std::function<void(const std::string&)>& putOnClipboard);

  // Opening: every loader started without waiting for the others.
  void start();
  void _loadAllowLan();
  void _loadCustomPort();
  void _resolveLocalIp();
  async::Task<void> _loadRuleCount();
  async::Task<void> _loadChainCount();
  void _loadRuleSetInfo();
  // After an editor has closed.
  void reloadRuleCount();
  void reloadChainCount();

  // Pull-to-refresh.
  async::Task<void> _refresh();

  void setAllowLan(bool value);
  async::Task<void> _setAllowLan(bool value);

  // The port sheet: the text it starts with, and Submit (the button and the field's Enter), which
  // the sheet runs in its own scope.
  std::string initialPortText() const;
  async::Task<void> submitMixedPort(std::string text, MixedPortSheet* sheet);
  // The change itself is the page's: begun, it runs on in the page's scope when the sheet is
  // dismissed meanwhile, and the page takes the new port.
  async::Task<MixedPortChange> _changeMixedPort(std::optional<int> port);

  void updateRuleSets();
  async::Task<void> _updateRuleSets();

  async::Scope& scope() { return _scope; }

 private:
  void _update();

  SettingsEngine& _engine;
  prefs::Store& _prefs;
  Toasts _toasts;
  std::function<void()> _onRefresh;
  std::optional<std::string> _clashMode;
  bool _allowLan = false;
  std::optional<int> _customPort;
  std::optional<InterfaceAddress> _lanIp;
  int _ruleCount = 0;
  int _chainCount = 0;
  std::optional<std::chrono::system_clock::time_point> _ruleSetUpdatedAt;
  bool _updatingRuleSets = false;
  std::function<void()> _onChanged;
  async::Scope _scope;
};

}  // namespace client
