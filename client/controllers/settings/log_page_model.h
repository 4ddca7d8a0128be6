#pragma once
// The logic of the debug-log page: a snapshot of the in-memory log ring, taken when the page
// opens and on refresh, its compressed copy for support, and clearing the ring.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/services/log_buffer.h"
#include "client/services/translate.h"

namespace client {

class LogPageModel {
 public:
  explicit LogPageModel(Translate translate);

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  const std::vector<LogEntry>& shownEntries() const { return _shown; }

  // A new snapshot; later records do not change it.
  void refresh();
  // How many records at the start of the previous snapshot the last refresh no longer shows
  // when the rest of it starts the new one (the ring moved on), or all of them: the page keeps
  // the rows of the records that both show.
  std::size_t droppedByLastRefresh() const { return _dropped; }
  static std::size_t droppedFront(const std::vector<LogEntry>& before, const std::vector<LogEntry>& after);
  // The compressed export for the clipboard, or none when the ring is empty; the toast is
  // shown here.
  std::optional<std::string> copyAll();
  // Empties the ring for the whole client.
  void clearAll();

 private:
  void changed();

  Translate _translate;
  std::function<void()> _onChanged;
  std::vector<LogEntry> _shown;
  std::size_t _dropped = 0;
};

}  // namespace client
