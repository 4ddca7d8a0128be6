#pragma once
#include <gtkmm/widget.h>

#include "client/services/translate.h"
#include "platform/async/task.h"

namespace client {

// Asks before logging out; true for the confirm button, false for cancel, a tap outside or no
// window to ask in.
async::Task<bool> confirmLogoutSheet(Gtk::Widget& context, Translate translate);

}  // namespace client
