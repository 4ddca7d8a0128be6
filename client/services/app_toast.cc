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

void show(ToastKind kind, const std::string& message) {
  if (!targets().empty()) targets().back()->show(kind, message);
}

}  // namespace

void AppToast::success(const std::string& m) { show(ToastKind::success, m); }
void AppToast::info(const std::string& m) { show(ToastKind::info, m); }
void AppToast::warning(const std::string& m) { show(ToastKind::warning, m); }
void AppToast::error(const std::string& m) { show(ToastKind::error, m); }

AppToast::Target::Target(ToastCenter& center) : _center(center) { targets().push_back(&center); }
AppToast::Target::~Target() {
  auto& live = targets();
  live.erase(std::find(live.rbegin(), live.rend(), &_center).base() - 1);
}

}  // namespace client
