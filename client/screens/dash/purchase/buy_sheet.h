#pragma once
// The buy sheet: a plan bought for a billing period (or a traffic reset of the user's plan), with
// a coupon, then paid in its payment step. Opened from the plans page's cards and from the home
// page's renew and reset-traffic buttons.
#include <cstdint>
#include <memory>
#include <string>

#include <gtkmm/widget.h>

#include "client/models/plan_data.h"
#include "client/screens/dash/purchase/buy_sheet_opener.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "client/services/url_opener.h"

namespace client {

class BuySheetModel;
class PanelClient;

// Shows the sheet over the window of `context` and returns at once; nothing comes back. The
// order goes through `panel`, a payment link to `browser`; its outcomes show on `toasts`.
void showBuySheet(Gtk::Widget& context, PanelClient& panel, UrlOpener* browser, Translate translate, Toasts toasts,
                  const PlanData& plan, std::int64_t priceFen, const std::string& periodKey,
                  bool showResetPrice = false);
// The same, handing the sheet's model to `opened` (tests drive it from there).
void showBuySheet(Gtk::Widget& context, PanelClient& panel, UrlOpener* browser, Translate translate, Toasts toasts,
                  const PlanData& plan, std::int64_t priceFen, const std::string& periodKey, bool showResetPrice,
                  const std::function<void(std::shared_ptr<BuySheetModel>)>& opened);

class AppBuySheetOpener : public BuySheetOpener {
 public:
  AppBuySheetOpener(PanelClient& panel, UrlOpener* browser, Translate translate, Toasts toasts)
      : _panel(panel), _browser(browser), _translate(std::move(translate)), _toasts(toasts) {}
  void showBuySheet(Gtk::Widget& context, const PlanData& plan, std::int64_t price, const std::string& periodKey,
                    bool showResetPrice) override;

 private:
  PanelClient& _panel;
  UrlOpener* _browser;
  Translate _translate;
  Toasts _toasts;
};

}  // namespace client
