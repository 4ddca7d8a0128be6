/*
 * Holds the user's routing rules in memory, checks what is typed for a rule, and writes the whole
 * list back after each change. start() fills the list; an editor then opens on a position in it,
 * keeps its own draft of type and action, and touches the shared list only in save() or remove().
 * Those two and _toggle() take the same path: change the list, redraw through _update(), then pass
 * the store's write to the pending banner. An editor refers back to its model, so it must not
 * outlive it.
 */
#include "client/controllers/settings/routing_rules_model.h"

#include <arpa/inet.h>

#include <algorithm>

#include "client/controllers/settings/settings_text.h"
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/routing_rule_store.h"
#include "platform/l10n/l10n.h"

namespace client {

// The order counts: a new rule starts with the first entry's type. The table is static, so
// pointers into it stay valid for the whole run.
const std::vector<RuleTypeInfo>& RoutingRulesModel::_availableTypes() {
  static const std::vector<RuleTypeInfo> types{
      {"domain", "routing.type_domain", "public", "routing.hint_domain"},
      {"domain_suffix", "routing.type_domain_suffix", "dns", "routing.hint_domain_suffix"},
      {"domain_keyword", "routing.type_domain_keyword", "manage_search", "routing.hint_domain_keyword"},
      {"ip_cidr", "routing.type_ip_cidr", "router", "routing.hint_ip_cidr"},
      // A real program name, which is not translated.
      {"process_name", "routing.type_process_name", "terminal", "Google Chrome", false},
  };
  return types;
}

const std::vector<RuleActionInfo>& RoutingRulesModel::actions() {
  static const std::vector<RuleActionInfo> list{
      {"proxy", "routing.action_proxy", "bolt"},
      {"direct", "routing.action_direct", "call_made"},
      {"block", "routing.action_block", "block"},
  };
  return list;
}

namespace {
// Null for a type the table does not list, such as "package_name" in a stored rule; the label,
// hint and icon lookups each have a fallback for that.
const RuleTypeInfo* offered(const std::string& type) {
  for (const auto& info : RoutingRulesModel::_availableTypes()) {
    if (info.type == type) return &info;
  }
  return nullptr;
}
}  // namespace

// Gives a translation key, not the translated text. An unlisted type gets a built key:
// "package_name" becomes "routing.type_package_name".
std::string RoutingRulesModel::_typeLabel(const std::string& type) {
  const RuleTypeInfo* info = offered(type);
  return info ? info->labelKey : "routing.type_" + type;
}

std::string RoutingRulesModel::_typeHint(const std::string& type) {
  const RuleTypeInfo* info = offered(type);
  if (info && !info->hintIsKey) return info->hint;
  return l10n::tr(info ? info->hint : "routing.hint_" + type);
}

std::string RoutingRulesModel::_typeIcon(const std::string& type) {
  const RuleTypeInfo* info = offered(type);
  if (info) return info->icon;
  return type == "package_name" ? "apps" : "alt_route";
}

std::string RoutingRulesModel::_actionLabel(const std::string& action) { return "routing.action_" + action; }

bool RoutingRulesModel::_isValidCidr(const std::string& item) {
  const std::size_t slash = item.find('/');
  const std::string address = item.substr(0, slash);
  // Sixteen bytes hold the larger IPv6 form. The parsed bytes are not used, only whether the parse
  // succeeded.
  unsigned char buffer[16];
  bool ipv6 = false;
  if (::inet_pton(AF_INET, address.c_str(), buffer) == 1) {
    ipv6 = false;
  } else if (::inet_pton(AF_INET6, address.c_str(), buffer) == 1) {
    ipv6 = true;
  } else {
    return false;
  }
  // A bare address without a prefix is accepted.
  if (slash == std::string::npos) return true;
  const std::string prefix = item.substr(slash + 1);
  // These tests must come before std::stoi, which throws on empty text, on text without a number
  // and on overflow. They also refuse signs, as in "/+8". "999" passes here and fails the range
  // test below.
  if (prefix.empty() || prefix.size() > 3 || !std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return std::stoi(prefix) <= (ipv6 ? 128 : 32);
}

// Stops at the first bad item, so one message names one item even when several are wrong. Empty
// text is refused in save() before this runs.
std::optional<std::string> RoutingRulesModel::_validateRuleValue(const std::string& type, const std::string& value) {
  for (const auto& item : settings_text::splitItems(value)) {
    if (type == "ip_cidr") {
      if (!_isValidCidr(item)) return l10n::tr("routing.value_invalid_cidr", {item});
    } else if (type == "domain" || type == "domain_suffix") {
      if (settings_text::containsSpace(item) || item.find_first_of("/:") != std::string::npos)
        return l10n::tr("routing.value_invalid_domain", {item});
    } else if (type == "process_name" && item.find_first_of("/\\") != std::string::npos) {
      // The core matches a process by its file name only: a path never matches.
      return l10n::tr("routing.value_invalid", {item});
    } else if (settings_text::containsSpace(item)) {
      return l10n::tr("routing.value_invalid", {item});
    }
  }
  return std::nullopt;
}

// _scope is declared after _banner and so is built after it; the two scopes are therefore linked
// in the body, once both exist.
RoutingRulesModel::RoutingRulesModel(SettingsEngine& engine, prefs::Store& prefs, Toasts toasts)
    : _prefs(prefs), _toasts(toasts), _banner(engine, "routing", toasts, [this] { _update(); }) {
  // The banner's work ends with the page, as the model's does.
  _banner.scope().follow(_scope);
}

void RoutingRulesModel::_update() {
  if (_onChanged) _onChanged();
}

void RoutingRulesModel::start() { _scope.spawn(_load(), "routing rules load"); }

async::Task<void> RoutingRulesModel::_load() {
  std::vector<RoutingRule> loaded = co_await RoutingRuleStore::load(_prefs);
  _rules = std::move(loaded);
  _loading = false;
  _update();
}

// The list is handed to the store as it is now, so callers must change _rules before calling this.
void RoutingRulesModel::_persistAndMark() { _banner.persistAndMark(RoutingRuleStore::save(_prefs, _rules)); }

void RoutingRulesModel::_toggle(int index, bool enabled) {
  // An index outside the list is ignored: with three rules, -1 and 3 change nothing and store
  // nothing.
  if (index < 0 || index >= static_cast<int>(_rules.size())) return;
  _rules[static_cast<std::size_t>(index)].enabled = enabled;
  _update();
  _persistAndMark();
}

// An index that does not fit the list opens the editor for a new rule instead of failing.
std::unique_ptr<RoutingRuleEditor> RoutingRulesModel::openEditor(std::optional<int> index) {
  if (index && (*index < 0 || *index >= static_cast<int>(_rules.size()))) index.reset();
  return std::make_unique<RoutingRuleEditor>(*this, index);
}

RoutingRuleEditor::RoutingRuleEditor(RoutingRulesModel& model, std::optional<int> index)
    : _model(model), _index(index) {
  for (const auto& info : RoutingRulesModel::_availableTypes()) _offeredTypes.push_back(info.type);
  // No range check here: the index must already fit the list, which openEditor() sees to.
  const RoutingRule* rule = index ? &model._rules[static_cast<std::size_t>(*index)] : nullptr;
  // A rule of an unlisted type gets that type added at the end of the choices, so that opening and
  // saving it does not force another type on it.
  if (rule && std::find(_offeredTypes.begin(), _offeredTypes.end(), rule->type) == _offeredTypes.end())
    _offeredTypes.push_back(rule->type);
  _type = rule ? rule->type : _offeredTypes.front();
  _action = rule ? rule->outbound : "proxy";
  _initialValue = rule ? rule->value : "";
  _initialComment = rule ? rule->comment : "";
}

std::vector<std::string> RoutingRuleEditor::pickPreselection(const std::string& valueText) {
  return settings_text::splitItems(valueText);
}

// The separator goes only between entries: "curl" and "ssh" give "curl, ssh", and an empty list
// gives empty text.
std::string RoutingRuleEditor::joinPicked(const std::vector<std::string>& picked) {
  std::string joined;
  for (const auto& value : picked) {
    if (!joined.empty()) joined += ", ";
    joined += value;
  }
  return joined;
}

// Both checks come before any change, so a refused save leaves the list as it was.
bool RoutingRuleEditor::save(const std::string& valueText, const std::string& commentText) {
  const std::string value = json_text::trim(valueText);
  const std::string comment = json_text::trim(commentText);
  if (value.empty()) {
    _model._toasts.error(l10n::tr("routing.value_empty"));
    return false;
  }
  if (auto message = RoutingRulesModel::_validateRuleValue(_type, value)) {
    _model._toasts.error(*message);
    return false;
  }
  auto& rules = _model._rules;
  // The position is tested again because the list may have become shorter since the sheet opened;
  // the draft is then appended as a new rule. An edit in place does not touch `enabled`, so a rule
  // that was switched off stays off.
  if (_index && *_index < static_cast<int>(rules.size())) {
    RoutingRule& rule = rules[static_cast<std::size_t>(*_index)];
    rule.type = _type;
    rule.value = value;
    rule.comment = comment;
    rule.outbound = _action;
  } else {
    rules.push_back(RoutingRule{_type, value, comment, _action, true});
  }
  _model._update();
  _model._persistAndMark();
  return true;
}

// Does nothing for a new rule. Later rules move down one position, so this editor's index no
// longer means the same rule afterwards.
void RoutingRuleEditor::remove() {
  auto& rules = _model._rules;
  if (!_index || *_index >= static_cast<int>(rules.size())) return;
  rules.erase(rules.begin() + *_index);
  _model._update();
  _model._persistAndMark();
}

}  // namespace client
