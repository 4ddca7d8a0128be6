/*
 * Keeps the picker's rows and ticks apart: _entries holds what can be picked, _selected what is
 * ticked. Loading fills the rows once from the fetch function and puts preselected values without
 * a fetched row in front. Searching filters a copy, so ticks survive a query that hides their
 * rows.
 */
#include "client/controllers/settings/app_picker_model.h"

#include <algorithm>

#include "client/services/utf8.h"

namespace client {

AppPickerModel::AppPickerModel(std::vector<std::string> preselected, bool installedApps, Fetch fetch)
    : _installedApps(installedApps), _fetch(std::move(fetch)), _preselected(std::move(preselected)) {
  // A fetch function handed in takes precedence; the flag then no longer decides the source.
  if (!_fetch) {
    _fetch = installedApps ? Fetch([] { return AppListService::fetchInstalledApps(nullptr); })
                           : Fetch([] { return AppListService::fetchRunningProcesses(); });
  }
  // Repeated values are dropped here, which lets toggle() erase a single match to untick a value.
  for (const auto& value : _preselected) {
    if (!isSelected(value)) _selected.push_back(value);
  }
}

void AppPickerModel::_update() {
  if (_onChanged) _onChanged();
}

void AppPickerModel::start() { _scope.spawn(_load(), "picker load"); }

async::Task<void> AppPickerModel::_load() {
  auto fetching = _fetch();
  std::vector<PickableEntry> fetched = co_await std::move(fetching);
  std::vector<PickableEntry> entries;
  // A preselected value that the fetch did not return gets a row labelled with the value itself,
  // so that it can still be unticked. With a, b, a preselected and b, c fetched, the rows are a,
  // b, c.
  for (const auto& value : _preselected) {
    if (isBlank(value)) continue;
    bool listed = std::any_of(fetched.begin(), fetched.end(), [&](const PickableEntry& e) { return e.packageName == value; });
    bool added = std::any_of(entries.begin(), entries.end(), [&](const PickableEntry& e) { return e.packageName == value; });
    if (!listed && !added) entries.push_back({value, value, std::nullopt});
  }
  entries.insert(entries.end(), std::make_move_iterator(fetched.begin()), std::make_move_iterator(fetched.end()));
  // The list is built aside and stored whole before the one notification, so the page does not see
  // a half-merged list.
  _entries = std::move(entries);
  _loading = false;
  _update();
}

std::vector<PickableEntry> AppPickerModel::filtered() const {
  if (_query.empty()) return _entries;
  // The query is not trimmed: a blank in it has to match as well.
  const std::string needle = toLowerUtf8(_query);
  std::vector<PickableEntry> out;
  for (const auto& entry : _entries) {
    if (toLowerUtf8(entry.label).find(needle) != std::string::npos ||
        toLowerUtf8(entry.packageName).find(needle) != std::string::npos)
      out.push_back(entry);
  }
  return out;
}

bool AppPickerModel::isSelected(const std::string& value) const {
  return std::find(_selected.begin(), _selected.end(), value) != _selected.end();
}

void AppPickerModel::setQuery(std::string query) {
  _query = std::move(query);
  _update();
}

// Ticking a value again puts it at the end: from a, b, two toggles of a give b, a.
void AppPickerModel::toggle(const std::string& value) {
  auto it = std::find(_selected.begin(), _selected.end(), value);
  if (it == _selected.end()) {
    _selected.push_back(value);
  } else {
    _selected.erase(it);
  }
  _update();
}

}  // namespace client
