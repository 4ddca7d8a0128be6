#pragma once
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <nlohmann/json.hpp>

#include "client/components/load_error_view.h"
#include "client/components/page_title_bar.h"
#include "client/controllers/account/ticket_models.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/ui/animation.h"
#include "platform/ui/page.h"
#include "platform/ui/scoped_connection.h"

namespace client {

class PanelClient;

// One ticket as a conversation: the user's messages at the right, the staff's at the left, the
// reply bar while the ticket is open and its close action in the title bar. Staff answers show
// up by themselves while the page is open.
class TicketDetailPage : public ui::Page {
 public:
  TicketDetailPage(PanelClient& panel, Translate translate, Toasts toasts, int64_t id);
  ~TicketDetailPage() override;
  Gtk::Widget& widget() override { return _root; }
  TicketDetailModel& model() { return *_model; }
  Gtk::ScrolledWindow& messageList() { return _scroll; }

  void send();

 protected:

 private:
  void render();
  void renderMessages();
  Gtk::Widget& buildMessage(const nlohmann::json& message, std::size_t index);
  void scrollToEnd();

  Translate _translate;
  Toasts _toasts;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  PageTitleBar _bar;
  Gtk::Button _close;
  Gtk::Label _closeLabel;
  Gtk::Spinner _closing;
  Gtk::Spinner _spinner;
  Gtk::ScrolledWindow _scroll;
  Gtk::Box _messages{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _empty;
  LoadErrorView _errorBox;
  Gtk::Box _footer{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _inputBar{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Entry _reply;
  Gtk::Button _send;
  Gtk::Spinner _sending;
  Gtk::Label _closedNote;
  std::vector<nlohmann::json> _shown;
  bool _shownOnce = false;
  ui::Animation _scrollAnim{std::chrono::milliseconds(300)};
  double _scrollFrom = 0;
  ui::ScopedConnection _scrollTick, _idle;
  // Last: its work stops before the widgets it draws into go.
  std::unique_ptr<TicketDetailModel> _model;
};

}  // namespace client
