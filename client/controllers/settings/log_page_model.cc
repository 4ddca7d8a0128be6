#include "client/controllers/settings/log_page_model.h"

#include "client/services/app_toast.h"

namespace client {

LogPageModel::LogPageModel(Translate translate) : _translate(std::move(translate)) {}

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
  std::vector<LogEntry> next = LogBuffer::instance().entries();
  _dropped = droppedFront(_shown, next);
  _shown = std::move(next);
  changed();
}

std::optional<std::string> LogPageModel::copyAll() {
  auto text = LogBuffer::instance().exportCompressed();
  if (!text) {
    AppToast::info(_translate("error_page.no_log"));
    return std::nullopt;
  }
  AppToast::success(_translate("error_page.log_copied"));
  return text;
}

void LogPageModel::clearAll() {
  LogBuffer::instance().clear();
  refresh();
  AppToast::info(_translate("error_page.no_log"));
}

}  // namespace client
