/*
 * Passes each outcome text unchanged to the toast center given at construction, with the severity
 * set by the method called; that center must still be alive.
 */
#include "client/services/app_toast.h"

#include "client/services/toast_center.h"

namespace client {

void Toasts::success(const std::string& m) const { _center->show(ToastKind::success, m); }
void Toasts::info(const std::string& m) const { _center->show(ToastKind::info, m); }
void Toasts::warning(const std::string& m) const { _center->show(ToastKind::warning, m); }
void Toasts::error(const std::string& m) const { _center->show(ToastKind::error, m); }

}  // namespace client
