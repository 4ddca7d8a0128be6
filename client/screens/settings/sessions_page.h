#pragma once
#include <map>
#include <string>

#include <gtkmm/box.h>

#include "client/components/page_title_bar.h"
#include "client/components/swipe_to_remove.h"
#include "client/controllers/account/sessions_model.h"
#include "client/screens/settings/panel_list_page.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

class PanelClient;

// The places the account is signed in, this client's own first and marked; any other can be
// swiped away, which asks first and then ends it on the panel.
class SessionsPage : public PanelListPage {
 public:
  SessionsPage(PanelClient& panel, Translate translate, Toasts toasts);
  ~SessionsPage() override;
  SessionsModel& model() { return _model; }

  // What a full swipe on a card does.
  void confirmRemove(const ActiveSession& session);

 private:
  static async::Task<void> removeIn(SessionsPage* self, ActiveSession session);
  void render() override;
  Gtk::Widget& buildSessionCard(const ActiveSession& session, std::size_t index);

  PanelClient& _panel;
  Toasts _toasts;
  SessionsModel _model;
  std::map<std::string, SwipeToRemove*> _swipes;
};

// The confirmation before the session of that user agent and address is ended: true only for the
// remove button.
// `panel`'s build settings name this client's own sessions.
async::Task<bool> confirmSessionRemoval(Gtk::Widget& context, const PanelClient& panel, Translate translate,
                                        std::string userAgent,
                                        std::string address);

}  // namespace client
