#pragma once
// The top-up sheet: an amount in whole yuan added to the account balance, paid in its payment
// step. Opened from the settings page's balance row.
#include <functional>
#include <memory>

#include <gtkmm/widget.h>

#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "client/services/url_opener.h"

namespace client {

class DepositSheetModel;
class PanelClient;

// Shows the sheet over the window of `context` and returns at once. `onDone` runs after a
// successful checkout, once the sheet has closed. The order goes through `panel`, a payment link
// to `browser`; its outcomes show on `toasts`.
void showDepositSheet(Gtk::Widget& context, PanelClient& panel, UrlOpener* browser, Translate translate, Toasts toasts,
                      std::function<void()> onDone,
                      const std::function<void(std::shared_ptr<DepositSheetModel>)>& opened = nullptr);

}  // namespace client
