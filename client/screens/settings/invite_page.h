#pragma once
#include <memory>

#include <gtkmm/box.h>

#include "client/components/page_title_bar.h"
#include "client/controllers/account/invite_model.h"
#include "client/screens/settings/panel_list_page.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

// The user's part in the invitation programme: the commission balance with its transfer and
// payout sheets, the statistics, the invite codes and the latest commission records.
class InvitePage : public PanelListPage {
 public:
  InvitePage(PanelClient& panel, Translate translate, Toasts toasts);
  ~InvitePage() override;
  InviteModel& model() { return _model; }

  void showTransferSheet();
  void showWithdrawSheet();

 private:
  void render() override;
  void buildBalanceCard();
  void buildStatGrid();
  void buildCodeSection();
  void buildDetails();

  PanelClient& _panel;
  Toasts _toasts;
  InviteModel _model;
};

// The two sheets on the commission balance; `onDone` runs after the panel took the request,
// as the sheet closes.
async::Task<void> showTransferSheet(Gtk::Widget& context, PanelClient& panel, Translate translate, Toasts toasts,
                                    int64_t balance,
                                    std::function<void()> onDone);
async::Task<void> showWithdrawSheet(Gtk::Widget& context, PanelClient& panel, Translate translate, Toasts toasts,
                                    std::vector<std::string> methods, int64_t balance, std::function<void()> onDone);

}  // namespace client
