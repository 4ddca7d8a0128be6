/*
 * Shows the log ring as a snapshot of which only the newest part has rows. `refresh` compares the
 * old snapshot with the new one and turns the overlap into a row change, so rows still valid can
 * stay. `listOlder` widens the listed part without taking a new snapshot.
 */
#include "client/controllers/settings/log_page_model.h"

#include <algorithm>


namespace client {

LogPageModel::LogPageModel(Translate translate, Toasts toasts, LogBuffer& log)
    : _translate(std::move(translate)), _toasts(toasts), _log(log) {}

void LogPageModel::changed() {
  if (_onChanged) {
    auto fn = _onChanged;
    fn();
  }
}

namespace {

bool sameEntry(const LogEntry& a, const LogEntry& b) {
  return a.time == b.time && a.level == b.level && a.message == b.message;
}

}  // namespace

std::size_t LogPageModel::droppedFront(const std::vector<LogEntry>& before, const std::vector<LogEntry>& after) {
  // The smallest shift is tried first, so the longest overlap wins. With A B C D before and C D E
  // after, shifts 0 and 1 fail and 2 is the answer.
  for (std::size_t k = 0; k < before.size(); ++k) {
    const std::size_t kept = before.size() - k;
    if (kept > after.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < kept && match; ++i) match = sameEntry(before[k + i], after[i]);
    if (match) return k;
  }
  return before.size();
}

void LogPageModel::refresh() {
  std::vector<LogEntry> next = _log.entries();
  const std::size_t dropped = droppedFront(_shown, next);
  const std::size_t kept = _shown.size() - dropped;
  // Cannot wrap: an overlap is never longer than the new snapshot, and without one `kept` is 0.
  const std::size_t fresh = next.size() - kept;
  if (kept == 0 || fresh >= kFirstListed) {
    // The rows of the records still shown would all lie above the first screenful: start over.
    _change = {_listed, std::min(next.size(), kFirstListed)};
  } else {
    // Of the listed records (the newest of the previous snapshot), those the ring let go.
    const std::size_t unlisted = _shown.size() - _listed;
    // With 100 shown and 40 listed, 60 are unlisted: dropping 70 lets go of 10 rows, dropping 50
    // of none.
    _change = {dropped > unlisted ? dropped - unlisted : 0, fresh};
  }
  _listed = _listed - _change.letGo + _change.added;
  _shown = std::move(next);
  changed();
}

std::size_t LogPageModel::listOlder() {
  const std::size_t more = std::min(kListedPerStep, _shown.size() - _listed);
  _listed += more;
  return more;
}

std::optional<std::string> LogPageModel::copyAll() {
  auto text = _log.exportCompressed();
  if (!text) {
    _toasts.info(_translate("error_page.no_log"));
    return std::nullopt;
  }
  _toasts.success(_translate("error_page.log_copied"));
  return text;
}

void LogPageModel::clearAll() {
  _log.clear();
  refresh();
  _toasts.info(_translate("error_page.no_log"));
}

}  // namespace client
