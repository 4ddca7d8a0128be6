#include "client/services/app_toast.h"

#include "client/services/toast_center.h"

namespace client {

void AppToast::success(const std::string& m) { ToastCenter::instance().show(ToastKind::success, m); }
void AppToast::info(const std::string& m) { ToastCenter::instance().show(ToastKind::info, m); }
void AppToast::warning(const std::string& m) { ToastCenter::instance().show(ToastKind::warning, m); }
void AppToast::error(const std::string& m) { ToastCenter::instance().show(ToastKind::error, m); }

}  // namespace client
