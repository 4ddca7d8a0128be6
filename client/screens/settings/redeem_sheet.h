#pragma once
#include <functional>

#include <gtkmm/widget.h>

#include "client/services/app_toast.h"
#include "client/services/translate.h"

namespace client {

class PanelClient;

// Opens the gift-card sheet over the screen of `context` and returns at once; the sheet lives
// on by itself. `onDone` runs once after a card was redeemed.
void showRedeemSheet(Gtk::Widget& context, PanelClient& panel, Translate translate, Toasts toasts,
                     std::function<void()> onDone);

}  // namespace client
