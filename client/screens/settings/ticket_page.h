#pragma once
#include <memory>

#include <gtkmm/box.h>

#include "client/components/page_title_bar.h"
#include "client/controllers/account/ticket_models.h"
#include "client/screens/settings/panel_list_page.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

class PanelClient;

// The user's support tickets with their status, each opening its conversation; where the build
// allows it, a sheet opens a new one.
class TicketPage : public PanelListPage {
 public:
  TicketPage(PanelClient& panel, Translate translate, Toasts toasts);
  ~TicketPage() override;
  TicketListModel& model() { return _model; }

  void openTicket(int64_t id);
  void showCreateSheet();

 protected:
  void onShown() override;

 private:
  void render() override;
  Gtk::Widget& buildTicketCard(const TicketRow& row, std::size_t index);

  PanelClient& _panel;
  Toasts _toasts;
  TicketListModel _model;
  // A conversation opened from here: the list reloads once it has gone.
  bool _conversationOpen = false;
};

// The new-ticket sheet; `onDone` runs after the panel saved the ticket, as the sheet closes.
async::Task<void> showNewTicketSheet(Gtk::Widget& context, PanelClient& panel, Translate translate, Toasts toasts,
                                     std::function<void()> onDone);

}  // namespace client
