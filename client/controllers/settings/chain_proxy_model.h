#pragma once
// The chain-proxy editor's logic: the user's chain proxies, loaded once and stored whole after
// every change; the outbounds a chain proxy may be reached through (the same rule by which the
// configuration builder emits its groups); the editor sheet's checks; and the pending banner
// shared with the routing-rule editor.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/controllers/settings/pending_apply.h"
#include "client/controllers/settings/settings_engine.h"
#include "client/services/app_toast.h"
#include "platform/prefs/prefs.h"
#include "client/models/chain_proxy.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class ChainProxyModel;

struct ChainProxyFields {
  std::string name;
  std::string server;
  std::string port;
  std::string username;
  std::string password;
};

// The editor sheet of one chain proxy (an existing one, or a new one appended on save).
class ChainProxyEditor {
 public:
  ChainProxyEditor(ChainProxyModel& model, std::optional<int> index);

  bool isNew() const { return !_index; }
  const std::string& type() const { return _type; }
  const std::string& detour() const { return _detour; }
  // The texts the five fields start with.
  const ChainProxyFields& initial() const { return _initial; }

  void chooseType(std::string type) { _type = std::move(type); }
  // A tag answered by the detour list.
  void chooseDetour(std::string detour) { _detour = std::move(detour); }

  // True when stored and the sheet is to close; false after an error toast (nothing stored).
  bool save(const ChainProxyFields& fields);
  // Existing proxies only; the sheet closes.
  void remove();

 private:
  ChainProxyModel& _model;
  std::optional<int> _index;
  std::string _type;
  std::string _detour;
  ChainProxyFields _initial;
};

class ChainProxyModel {
 public:
  // The list and the home page's node tags are read from `prefs`; outcomes show on `toasts`.
  ChainProxyModel(SettingsEngine& engine, prefs::Store& prefs, Toasts toasts);
  ChainProxyModel(const ChainProxyModel&) = delete;
  ChainProxyModel& operator=(const ChainProxyModel&) = delete;

  // "自动选择（推荐）", the region groups that match at least one tag (unless they are off), then
  // every tag in its order.
  static std::vector<std::string> detourCandidates(const std::vector<std::string>& nodeTags, bool showRegionGroups);
  // From the node tags the home page kept and the build's region-group switch.
  std::vector<std::string> _loadDetourCandidates() const;

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  const std::vector<ChainProxy>& proxies() const { return _proxies; }
  const std::vector<std::string>& detourCandidates() const { return _detourCandidates; }
  bool loading() const { return _loading; }
  bool pending() const { return _banner.pending(); }
  bool applying() const { return _banner.applying(); }
  // The detour as the row and the selector show it.
  std::string _detourDisplay(const std::string& detour) const;

  void start();
  async::Task<void> _load();

  void _toggle(int index, bool enabled);
  std::unique_ptr<ChainProxyEditor> openEditor(std::optional<int> index = std::nullopt);
  void tapApply() { _banner.tapApply(); }
  async::Task<void> _apply() { return _banner._apply(); }
  void requestLeave(std::function<void()> close) { _banner.requestLeave(std::move(close)); }

  async::Scope& scope() { return _scope; }

 private:
  friend class ChainProxyEditor;
  bool _isCandidate(const std::string& tag) const;
  void _persistAndMark();
  void _update();

  prefs::Store& _prefs;
  Toasts _toasts;
  std::vector<ChainProxy> _proxies;
  std::vector<std::string> _detourCandidates;
  bool _loading = true;
  std::function<void()> _onChanged;
  PendingApply _banner;
  async::Scope _scope;
};

}  // namespace client
