#pragma once
// The process picker sheet's logic: the fetched list with the rule's current values in front,
// the search filter and the ticked values in the order they were ticked.
#include <functional>
#include <string>
#include <vector>

#include "client/services/app_list_service.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class AppPickerModel {
 public:
  // How the list is fetched; by default the running processes, and no installed applications
  // (the settings engine's list is handed in).
  using Fetch = std::function<async::Task<std::vector<PickableEntry>>()>;

  AppPickerModel(std::vector<std::string> preselected, bool installedApps, Fetch fetch = {});
  AppPickerModel(const AppPickerModel&) = delete;
  AppPickerModel& operator=(const AppPickerModel&) = delete;

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  bool installedApps() const { return _installedApps; }
  bool loading() const { return _loading; }
  const std::vector<PickableEntry>& entries() const { return _entries; }
  const std::string& query() const { return _query; }
  // The entries whose label or value contains the query, letter case aside.
  std::vector<PickableEntry> filtered() const;
  bool isSelected(const std::string& value) const;
  std::size_t selectedCount() const { return _selected.size(); }
  // Done's answer: the preselected values first, then the ticked ones in ticking order.
  const std::vector<std::string>& selection() const { return _selected; }

  void start();
  async::Task<void> _load();
  void setQuery(std::string query);
  void toggle(const std::string& value);

  async::Scope& scope() { return _scope; }

 private:
  void _update();

  bool _installedApps;
  Fetch _fetch;
  std::vector<std::string> _preselected;
  std::vector<PickableEntry> _entries;
  bool _loading = true;
  std::string _query;
  std::vector<std::string> _selected;  // insertion-ordered, no duplicates
  std::function<void()> _onChanged;
  async::Scope _scope;
};

}  // namespace client
