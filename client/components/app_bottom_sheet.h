#pragma once
// The client's way to open a modal bottom sheet: above the current screen, sized to its
// content, dismissed by a tap outside, a drag down or Escape (which answer none).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/components/bottom_sheet_wrapper.h"
#include "platform/async/task.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/sheet.h"

namespace client {

// A sheet whose content lies in a BottomSheetWrapper; `close(value)` answers the opener.
template <class T>
class AppSheet : public ui::Sheet<T> {
 public:
  AppSheet(std::string name, bool keyboardAware) : ui::Sheet<T>(std::move(name)), _wrapper(keyboardAware) {}

  Gtk::Widget& widget() override { return _wrapper; }
  BottomSheetWrapper& wrapper() { return _wrapper; }
  using ui::Sheet<T>::close;

 private:
  BottomSheetWrapper _wrapper;
};

namespace detail {
template <class T>
async::Task<std::optional<T>> noSheet() {
  co_return std::nullopt;
}
}  // namespace detail

// `context` is any widget of the current screen; `build` fills the sheet (children made with
// Gtk::make_managed are owned by it). Answers none when there is no window to show it in.
template <class T>
async::Task<std::optional<T>> showAppBottomSheet(Gtk::Widget& context,
                                                 const std::function<void(AppSheet<T>&)>& build,
                                                 bool keyboardAware = false,
                                                 std::string name = "app") {
  ui::OverlayHost* host = ui::OverlayHost::of(context);
  if (!host) return detail::noSheet<T>();
  auto sheet = std::make_unique<AppSheet<T>>(std::move(name), keyboardAware);
  build(*sheet);
  return host->showSheet(std::move(sheet));
}

}  // namespace client
