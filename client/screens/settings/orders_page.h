#pragma once
#include <gtkmm/box.h>

#include "client/components/list_page_body.h"
#include "client/components/page_title_bar.h"
#include "client/controllers/purchase/order_list_model.h"
#include "client/screens/settings/settings_page.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "client/services/url_opener.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/page.h"

namespace client {

class PanelClient;

// The user's orders, newest first as the panel lists them: one card each with its trade number,
// status, period, time and amount, in a list with pull-to-refresh; a tap opens the order. A
// spinner while loading; a failure in place with a Retry.
class OrdersPage : public ui::Page {
 public:
  // An order's payment link goes to `browser`.
  OrdersPage(PanelClient& panel, UrlOpener* browser, Translate translate, Toasts toasts);
  Gtk::Widget& widget() override { return _root; }
  OrderListModel& model() { return _model; }
  // What a tap on a card does.
  void openOrder(const std::string& tradeNo);

 private:
  void render();
  Gtk::Widget& buildOrderCard(const OrderCard& card);

  PanelClient& _panel;
  UrlOpener* _browser;
  Translate _translate;
  Toasts _toasts;
  OrderListModel _model;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  PageTitleBar _bar;
  ListPageBody _body;
  l10n::LocaleSubscription _localeChanged;
};

// Fills the settings page's rows for the order list and the gift-card sheet.
void routeOrderPages(SettingsRoutes& routes, PanelClient& panel, UrlOpener* browser);

}  // namespace client
