/*
 * Puts together the three page makers of the dashboard without making a page yet: that happens
 * when a maker is called. The makers share one buy-sheet opener and hold the AppContext by
 * reference, so the context must outlive them and the deposit route.
 */
#include "client/screens/app_pages.h"

#include <memory>
#include <utility>

#include "client/app_context.h"
#include "client/screens/dash/home/home_page.h"
#include "client/screens/dash/purchase/buy_sheet.h"
#include "client/screens/dash/purchase/deposit_sheet.h"
#include "client/screens/dash/purchase/purchase_page.h"
#include "client/screens/settings/account_pages.h"
#include "client/screens/settings/orders_page.h"
#include "client/screens/settings/settings_page.h"

namespace client {

DashboardPages makeAppPages(Translate translate, AppContext& context) {
  DashboardPages pages;
  auto buySheet = std::make_shared<AppBuySheetOpener>(context.panel, context.desktop.browser.get(), translate,
                                                      Toasts(context.toasts));
  pages.home = [translate, buySheet, &context](std::function<void()> goPurchase) {
    return makeHomePage(translate, std::move(goPurchase), context, buySheet);
  };
  pages.purchase = [translate, buySheet, &context] { return makePurchasePage(context.panel, translate, buySheet, context.desktop.browser.get());
  };
  pages.settings = [translate, &context](PageMaker signIn) {
    SettingsRoutes routes{translate, Toasts(context.toasts), std::move(signIn)};
    addAccountPages(routes, context.panel);
    routeOrderPages(routes, context.panel, context.desktop.browser.get());
    // In the body, context is the widget the sheet opens from and hides the AppContext, so the
    // panel and browser are captured under names of their own. toasts is a copy, which leaves
    // routes free to be moved below.
    routes.deposit = [translate, toasts = routes.toasts, &panel = context.panel, browser = context.desktop.browser.get()](
                         Gtk::Widget& context, std::function<void()> onDone) {
      showDepositSheet(context, panel, browser, translate, toasts, std::move(onDone));
    };
    return makeSettingsPage(std::move(routes), context);
  };
  return pages;
}

}  // namespace client
