#include "client/services/app_toast.h"

#include <algorithm>
#include <vector>

#include "client/services/toast_center.h"

namespace client {
namespace {

// Lives as long as the process: main's target goes while the process ends, after statics made
// later than main's (this list among them) are gone.
std::vector<ToastCenter*>& targets() {
  static auto* live = new std::vector<ToastCenter*>();
  return *live;
}

void onTarget(void (Toasts::*show)(const std::string&) const, const std::string& message) {
  if (!targets().empty()) (Toasts(*targets().back()).*show)(message);
}

}  // namespace

void Toasts::success(const std::string& m) const { _center->show(ToastKind::success, m); }
void Toasts::info(const std::string& m) const { _center->show(ToastKind::info, m); }
void Toasts::warning(const std::string& m) const { _center->show(ToastKind::warning, m); }
void Toasts::error(const std::string& m) const { _center->show(ToastKind::error, m); }

void AppToast::success(const std::string& m) { onTarget(&Toasts::success, m); }
void AppToast::info(const std::string& m) { onTarget(&Toasts::info, m); }
void AppToast::warning(const std::string& m) { onTarget(&Toasts::warning, m); }
void AppToast::error(const std::string& m) { onTarget(&Toasts::error, m); }

AppToast::Target::Target(ToastCenter& center) : _center(center) { targets().push_back(&center); }
AppToast::Target::~Target() {
  auto& live = targets();
  live.erase(std::find(live.rbegin(), live.rend(), &_center).base() - 1);
}

}  // namespace client
