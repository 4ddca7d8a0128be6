#pragma once
// The logic of the debug-log page: a snapshot of the in-memory log ring it is handed, taken when
// the page opens and on refresh, its compressed copy for support, and clearing the ring.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/services/app_toast.h"
#include "client/services/log_buffer.h"
#include "client/services/translate.h"

namespace client {

class LogPageModel {
 public:
  // The copy's outcome shows on `toasts`.
  LogPageModel(Translate translate, Toasts toasts, LogBuffer& log);

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  const std::vector<LogEntry>& shownEntries() const { return _shown; }

  // A new snapshot; later records do not change it.
  void refresh();
  // How many records at the start of the previous snapshot a refresh no longer shows when the
  // rest of it starts the new one (the ring moved on), or all of them.
  static std::size_t droppedFront(const std::vector<LogEntry>& before, const std::vector<LogEntry>& after);

  // The list has rows for the newest `listed()` records only; the older ones get theirs as the
  // user scrolls up towards them. A refresh so costs a screenful of rows, not the whole ring.
  static constexpr std::size_t kFirstListed = 40;
  static constexpr std::size_t kListedPerStep = 30;
  std::size_t listed() const { return _listed; }
  // What the last refresh did to the list: the rows at its top it let go (their records left
  // the snapshot, or the list starts over at the newest records) and the records it added at
  // its end. The rows in between are those of records both snapshots show, still in place.
  struct ListChange {
    std::size_t letGo = 0;
    std::size_t added = 0;
    bool operator==(const ListChange&) const = default;
  };
  ListChange lastChange() const { return _change; }
  // Lists up to kListedPerStep records older than the listed ones; answers how many.
  std::size_t listOlder();
  // The compressed export for the clipboard, or none when the ring is empty; the toast is
  // shown here.
  std::optional<std::string> copyAll();
  // Empties the ring for the whole client.
  void clearAll();

 private:
  void changed();

  Translate _translate;
  Toasts _toasts;
  LogBuffer& _log;
  std::function<void()> _onChanged;
  std::vector<LogEntry> _shown;
  std::size_t _listed = 0;
  ListChange _change;
};

}  // namespace client
