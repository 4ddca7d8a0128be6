#pragma once
// The routing-rule editor's logic: the user's rules, loaded once and stored whole after every
// change, in the order of precedence the configuration gives them; the editor sheet's choices
// and checks; and the pending banner shared with the chain-proxy editor.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/controllers/settings/pending_apply.h"
#include "client/controllers/settings/settings_engine.h"
#include "client/services/app_toast.h"
#include "platform/prefs/prefs.h"
#include "client/models/routing_rule.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

struct RuleTypeInfo {
  std::string type;
  std::string labelKey;
  std::string icon;  // icon name (Material, rounded)
  // Placeholder of the value field: a translation key, or a literal shown as it stands.
  std::string hint;
  bool hintIsKey = true;
};

struct RuleActionInfo {
  std::string action;  // a RoutingRule.outbound value
  std::string labelKey;
  std::string icon;
};

class RoutingRulesModel;

// The editor sheet of one rule (an existing one, or a new one appended on save).
class RoutingRuleEditor {
 public:
  RoutingRuleEditor(RoutingRulesModel& model, std::optional<int> index);

  bool isNew() const { return !_index; }
  const std::optional<int>& index() const { return _index; }
  const std::vector<std::string>& offeredTypes() const { return _offeredTypes; }
  const std::string& type() const { return _type; }
  const std::string& action() const { return _action; }
  // The texts the fields start with.
  const std::string& initialValue() const { return _initialValue; }
  const std::string& initialComment() const { return _initialComment; }

  void chooseType(std::string type) { _type = std::move(type); }
  void chooseAction(std::string action) { _action = std::move(action); }

  // The pick button beside the value field: shown for process names (running processes) and
  // package names (installed applications).
  bool canPick() const { return _type == "process_name" || _type == "package_name"; }
  bool picksInstalledApps() const { return _type == "package_name"; }
  static std::vector<std::string> pickPreselection(const std::string& valueText);
  static std::string joinPicked(const std::vector<std::string>& picked);

  // Save with the fields' texts: true when stored and the sheet is to close; false after an
  // error toast (the sheet stays open, nothing is stored).
  bool save(const std::string& valueText, const std::string& commentText);
  // Existing rules only; the sheet closes.
  void remove();

 private:
  RoutingRulesModel& _model;
  std::optional<int> _index;
  std::vector<std::string> _offeredTypes;
  std::string _type;
  std::string _action;
  std::string _initialValue;
  std::string _initialComment;
};

class RoutingRulesModel {
 public:
  // The rules are kept in `prefs`; outcomes show on `toasts`.
  RoutingRulesModel(SettingsEngine& engine, prefs::Store& prefs, Toasts toasts);
  RoutingRulesModel(const RoutingRulesModel&) = delete;
  RoutingRulesModel& operator=(const RoutingRulesModel&) = delete;

  static const std::vector<RuleTypeInfo>& _availableTypes();
  static const std::vector<RuleActionInfo>& actions();
  static std::string _typeLabel(const std::string& type);
  // The placeholder text, already translated where it is a key.
  static std::string _typeHint(const std::string& type);
  static std::string _typeIcon(const std::string& type);
  static std::string _actionLabel(const std::string& action);

  // The translated message for the first bad item, none when the value is acceptable.
  static std::optional<std::string> _validateRuleValue(const std::string& type, const std::string& value);
  static bool _isValidCidr(const std::string& item);

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  const std::vector<RoutingRule>& rules() const { return _rules; }
  bool loading() const { return _loading; }
  bool pending() const { return _banner.pending(); }
  bool applying() const { return _banner.applying(); }

  // Runs once when the page opens.
  void start();
  async::Task<void> _load();

  void _toggle(int index, bool enabled);
  std::unique_ptr<RoutingRuleEditor> openEditor(std::optional<int> index = std::nullopt);
  void tapApply() { _banner.tapApply(); }
  async::Task<void> _apply() { return _banner._apply(); }
  // The back control: closes at once, or applies a pending change first.
  void requestLeave(std::function<void()> close) { _banner.requestLeave(std::move(close)); }

  async::Scope& scope() { return _scope; }

 private:
  friend class RoutingRuleEditor;
  void _persistAndMark();
  void _update();

  prefs::Store& _prefs;
  Toasts _toasts;
  std::vector<RoutingRule> _rules;
  bool _loading = true;
  std::function<void()> _onChanged;
  PendingApply _banner;
  async::Scope _scope;
};

}  // namespace client
