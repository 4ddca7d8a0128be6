/*
 * Keeps the list of chain proxies behind its settings page and edits it through short-lived
 * editors. Loading fills the proxies and the detour candidates; a toggle, an editor's save or its
 * removal changes the list in memory, notifies the page and then hands the whole list to the store
 * through the banner. Editors work directly on the model's private list and refer to an entry by
 * its index, so they must not outlive the model.
 */
#include "client/controllers/settings/chain_proxy_model.h"

#include <algorithm>

#include "client/config.h"
#include "client/models/json_readers.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/chain_proxy_store.h"
#include "client/services/singbox/json_text.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/outbound_check.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"

namespace client {

namespace {
const std::string kChainAutoSelect(outbound_tag::autoSelect);
}  // namespace

// The order is automatic selection, region groups, then the nodes as given. A region group is
// listed only if at least one node tag matches it, so the user is not offered an empty group.
std::vector<std::string> ChainProxyModel::detourCandidates(const std::vector<std::string>& nodeTags,
                                                           bool showRegionGroups) {
  std::vector<std::string> candidates{kChainAutoSelect};
  if (showRegionGroups) {
    for (std::size_t i = 0; i < regionGroupPatterns.size(); ++i) {
      bool matched = std::any_of(nodeTags.begin(), nodeTags.end(),
                                 [i](const std::string& tag) { return NodeTags::matchesRegion(i, tag); });
      if (matched) candidates.emplace_back(regionGroupPatterns[i].tag);
    }
  }
  candidates.insert(candidates.end(), nodeTags.begin(), nodeTags.end());
  return candidates;
}

std::vector<std::string> ChainProxyModel::_loadDetourCandidates() const {
  // Without cached tags the list shrinks to automatic selection alone, since no region group can
  // match either.
  auto tags = _prefs.find(prefkeys::cachedNodeTags).value_or(std::vector<std::string>{});
  return detourCandidates(tags, config().switchOn("show_region_groups"));
}

ChainProxyModel::ChainProxyModel(SettingsEngine& engine, prefs::Store& prefs, Toasts toasts)
    : _prefs(prefs), _toasts(toasts), _banner(engine, "chain", toasts, [this] { _update(); }) {
  // The banner's work ends with the page, as the model's does.
  _banner.scope().follow(_scope);
}

void ChainProxyModel::_update() {
  if (_onChanged) _onChanged();
}

bool ChainProxyModel::_isCandidate(const std::string& tag) const {
  return std::find(_detourCandidates.begin(), _detourCandidates.end(), tag) != _detourCandidates.end();
}

// A stored detour whose node or group is gone shows as automatic selection; the stored value is
// left as it is.
std::string ChainProxyModel::_detourDisplay(const std::string& detour) const {
  return _isCandidate(detour) ? detour : kChainAutoSelect;
}

void ChainProxyModel::start() { _scope.spawn(_load(), "chain proxies load"); }

async::Task<void> ChainProxyModel::_load() {
  std::vector<ChainProxy> loaded = co_await ChainProxyStore::load(_prefs);
  _proxies = std::move(loaded);
  // The candidates are read before loading ends, because _detourDisplay and the editors judge a
  // stored detour by them.
  _detourCandidates = _loadDetourCandidates();
  _loading = false;
  _update();
}

void ChainProxyModel::_persistAndMark() { _banner.persistAndMark(ChainProxyStore::save(_prefs, _proxies)); }

void ChainProxyModel::_toggle(int index, bool enabled) {
  // An index that no longer fits the list is ignored, with no notification and no save.
  if (index < 0 || index >= static_cast<int>(_proxies.size())) return;
  _proxies[static_cast<std::size_t>(index)].enabled = enabled;
  _update();
  _persistAndMark();
}

std::unique_ptr<ChainProxyEditor> ChainProxyModel::openEditor(std::optional<int> index) {
  // An index outside the list opens an editor for a new proxy instead. The editor's constructor
  // relies on this and uses the index unchecked.
  if (index && (*index < 0 || *index >= static_cast<int>(_proxies.size()))) index.reset();
  return std::make_unique<ChainProxyEditor>(*this, index);
}

ChainProxyEditor::ChainProxyEditor(ChainProxyModel& model, std::optional<int> index) : _model(model), _index(index) {
  const ChainProxy* proxy = index ? &model._proxies[static_cast<std::size_t>(*index)] : nullptr;
  _type = proxy ? proxy->type : "socks";
  // A detour that is no candidate is replaced in the editor, so saving any other change to the
  // proxy also stores automatic selection as its detour.
  _detour = proxy && model._isCandidate(proxy->detour) ? proxy->detour : kChainAutoSelect;
  if (proxy) {
    // A port below 1 becomes an empty field, so the user does not have to delete a 0 first.
    _initial = {proxy->name, proxy->server, proxy->port >= 1 ? std::to_string(proxy->port) : "", proxy->username,
                proxy->password};
  }
}

// Checks the fields in order and reports only the first problem, leaving the list untouched. Type
// and detour are not among the fields; they come from the editor's own members.
bool ChainProxyEditor::save(const ChainProxyFields& fields) {
  const std::string name = json_text::trim(fields.name);
  const std::string server = json_text::trim(fields.server);
  // A text that does not parse as an integer becomes 0 and so fails the range check below, with
  // the same message as 70000.
  const std::int64_t port = json_read::parseInteger(fields.port).value_or(0);
  const char* problem = nullptr;
  auto& proxies = _model._proxies;
  if (name.empty()) {
    problem = "chain.name_empty";
  } else if (server.empty()) {
    problem = "chain.server_empty";
  } else if (!OutboundCheck::isServerAddress(server)) {
    // What the core takes as a server: anything else would make it refuse the whole
    // configuration, every node with it.
    problem = "chain.server_invalid";
  } else if (port < 1 || port > 65535) {
    problem = "chain.port_invalid";
  } else {
    // The configuration leaves out a proxy named like any tag of its own (the selector,
    // "direct", "block", a region group even when not written this time): saved, it would count
    // and "apply" while never reaching the core.
    bool taken = _model._isCandidate(name) || NodeTags::isReserved(name);
    // The edited proxy is left out of the comparison, or saving it under its present name would be
    // refused as a duplicate.
    for (std::size_t i = 0; i < proxies.size() && !taken; ++i) {
      if ((!_index || static_cast<std::size_t>(*_index) != i) && proxies[i].name == name) taken = true;
    }
    if (taken) problem = "chain.name_dup";
  }
  if (problem) {
    _model._toasts.error(l10n::tr(problem));
    return false;
  }
  // The password is kept exactly as typed: blanks may belong to it.
  ChainProxy values{name, _type, server, port, json_text::trim(fields.username), fields.password, _detour, true};
  // The index is tested again because the list may have become shorter since the editor opened;
  // the values are then added as a new proxy.
  if (_index && *_index < static_cast<int>(proxies.size())) {
    ChainProxy& proxy = proxies[static_cast<std::size_t>(*_index)];
    // The form has no switch for this, so an edited proxy keeps its state: one that was off stays
    // off, while a new one starts enabled.
    values.enabled = proxy.enabled;
    proxy = values;
  } else {
    proxies.push_back(values);
  }
  _model._update();
  _model._persistAndMark();
  return true;
}

void ChainProxyEditor::remove() {
  auto& proxies = _model._proxies;
  // An editor for a new proxy has nothing stored yet, so there is nothing to remove.
  if (!_index || *_index >= static_cast<int>(proxies.size())) return;
  // Later proxies move down by one, so this editor's index then points to the next proxy: after
  // removing 1 of 0, 1, 2, it means the former 2. The editor must not be used again after this.
  proxies.erase(proxies.begin() + *_index);
  _model._update();
  _model._persistAndMark();
}

}  // namespace client
