#pragma once
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "client/components/load_error_view.h"
#include "client/components/page_title_bar.h"
#include "client/components/pull_to_refresh_list.h"
#include "client/controllers/purchase/order_detail_model.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "client/services/url_opener.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/page.h"
#include "platform/ui/scoped_connection.h"

namespace client {

class PanelClient;

// One order: its status banner, what was bought, the amounts, and while it is pending the
// payment methods with the pay and cancel buttons. The page follows the panel by itself while
// the order is pending (a status check every 5 s) and stops when it goes.
class OrderDetailPage : public ui::Page {
 public:
  // A payment link goes to `browser`.
  OrderDetailPage(PanelClient& panel, UrlOpener* browser, Translate translate, Toasts toasts, std::string tradeNo);
  Gtk::Widget& widget() override { return _root; }
  OrderDetailModel& model() { return _model; }

 private:
  // Redraws at the next idle turn: a tap's own row or button may be among what is rebuilt.
  void scheduleRender();
  void render();
  Gtk::Widget& buildBanner();
  Gtk::Widget& buildSection(const std::string& titleKey, const std::vector<OrderRow>& rows, const char* name);
  Gtk::Widget& buildPayment();

  Translate _translate;
  OrderDetailModel _model;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  PageTitleBar _bar;
  Gtk::Spinner _spinner;
  LoadErrorView _errorBox;
  Gtk::Label _empty;
  PullToRefreshList _list;
  Gtk::Box _content{Gtk::ORIENTATION_VERTICAL};
  ui::ScopedConnection _idle;
  l10n::LocaleSubscription _localeChanged;
};

}  // namespace client
