#pragma once
#include <map>
#include <memory>

#include "client/services/signal.h"
#include "client/services/toast_center.h"
#include "platform/ui/overlay_host.h"

namespace client {

// Shows the toasts of a ToastCenter on a window's overlay: each its own overlay child at the
// top of the window, sliding down and fading in, and back up and out when it leaves. A tap on
// a toast dismisses it; the rest of the page beneath stays usable.
class ToastView {
 public:
  ToastView(ui::OverlayHost& host, ToastCenter& center);
  ~ToastView();
  ToastView(const ToastView&) = delete;
  ToastView& operator=(const ToastView&) = delete;

 private:
  class Item;
  void onChange(const ToastCenter::Toast& toast);

  ui::OverlayHost& _host;
  ToastCenter& _center;
  std::map<int, std::unique_ptr<Item>> _items;
  Subscription _subscription;
};

}  // namespace client
