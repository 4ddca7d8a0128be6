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

void LogPageModel::refresh() {
  _shown = LogBuffer::instance().entries();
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
