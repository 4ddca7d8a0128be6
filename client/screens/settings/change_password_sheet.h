#pragma once
#include <gtkmm/widget.h>

#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

// Opens the change-password sheet over the screen of `context`; completes when it has closed.
// The sheet answers nobody: it shows its own toasts, on `toasts`.
async::Task<void> showChangePasswordSheet(Gtk::Widget& context, PanelClient& panel, Translate translate,
                                          Toasts toasts);

}  // namespace client
