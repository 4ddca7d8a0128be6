/*
 * Shows the sheet on which a user picks a billing period, enters a coupon and sees the cost of a
 * plan. Input goes in one direction: chips, entry and verify button call the shared BuySheetModel,
 * and render() copies the model's state back into the widgets. Once the steps hold an order,
 * openingRows() describes its amounts instead. The free functions at the end create model and
 * sheet, link them and hand the sheet over for presentation.
 */
#include "client/screens/dash/purchase/buy_sheet.h"

#include <gtkmm/button.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/ios_style_input.h"
#include "client/components/text_wrap.h"
#include "client/controllers/purchase/buy_sheet_model.h"
#include "client/screens/dash/purchase/order_sheet_frame.h"
#include "client/screens/dash/purchase/purchase_chips.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// Builds the CSS from the scheme and sizes of the given context. The green of the coupon mark is a
// fixed value and stays the same in every scheme.
std::string buySheetStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".buy-plan-name { font-size: " + s.px(20) + "; font-weight: 700; color: " + c.onSurface.css() + "; }\n";
  css += ".buy-coupon-row { margin-top: " + s.px(2) + "; }\n";
  css += "button.buy-verify { min-height: " + s.px(48) + "; padding: 0 " + s.px(16) + "; }\n";
  css += ".buy-coupon-ok { color: #22C55E; margin-right: " + s.px(8) + "; }\n";
  css += ".buy-coupon-message { font-size: " + s.px(12) + "; color: " + c.error.css() + "; margin-top: " + s.px(6) +
         "; }\n";
  return css;
}

// The widgets hold no state of their own that counts: the chosen period, the coupon and the
// progress of its check are all read from the model.
class BuySheet : public OrderSheet {
 public:
  // The base is initialised first, so it can use translate and model->steps before both parameters
  // are moved into the members. After that only _translate and _model may be used, as the body
  // does.
  BuySheet(Translate translate, Toasts toasts, std::shared_ptr<BuySheetModel> model)
      : OrderSheet("buy", translate, model->steps, "purchase.plan_info"),
        _translate(std::move(translate)),
        _model(std::move(model)),
        _frame(frame()),
        _coupon("buy-coupon", "", toasts,
                IosStyleInput::Options{.onSubmitted = [this](const std::string&) { _model->validateCoupon(); }}),
        _periods(makeChipRow()) {
    // A function-local static runs its initialiser once, so the style is registered with the first
    // sheet and not again for later ones.
    static const bool registered = [] {
      ui::Theme::instance().registerStyle("buy-sheet", buySheetStyle);
      return true;
    }();
    (void)registered;
    followLocale(_coupon.entry(), _translate, "purchase.coupon_hint", TextSlot::placeholder);
    Gtk::Box& first = _frame.firstStep();
    _name.set_text(_model->plan.name);
    _name.set_name("buy-plan-name");
    _name.get_style_context()->add_class("buy-plan-name");
    _name.set_xalign(0);
    wrapText(_name);
    first.pack_start(_name, Gtk::PACK_SHRINK);
    first.pack_start(makeSectionLabel(keyText(_translate, "purchase.billing_period")), Gtk::PACK_SHRINK);
    _periods.set_name("buy-periods");
    for (const auto& period : _model->availablePeriods()) {
      // The handler captures its own copy of the period, because the loop variable is gone by the
      // time of a tap. It only informs the model; the highlight changes in render(), which finds
      // each chip through the key stored in _chips.
      Gtk::Widget& face = addChip(_periods, "buy-period-" + period.key, keyText(_translate, period.labelKey),
                                  formatPriceCny(period.price),
                                  [this, period] { _model->choosePeriod(period.key, period.price); });
      _chips.emplace_back(period.key, &face);
    }
    first.pack_start(_periods, Gtk::PACK_SHRINK);
    first.pack_start(makeSectionLabel(keyText(_translate, "purchase.coupon")), Gtk::PACK_SHRINK);

    _couponOk.set_from_icon_name("emblem-ok-symbolic", Gtk::ICON_SIZE_BUTTON);
    _couponOk.set_name("buy-coupon-ok");
    _couponOk.get_style_context()->add_class("buy-coupon-ok");
    // The mark, the spinner and the message are left out of show_all(), so that they appear only
    // when render() finds a reason for them.
    _couponOk.set_no_show_all(true);
    _coupon.pack_end(_couponOk, Gtk::PACK_SHRINK);
    // Passes each edit on at once, so the model already has the current text when the button or
    // the entry's submit asks for validation, which takes no argument.
    _coupon.entry().signal_changed().connect([this] { _model->setCouponText(_coupon.text()); });
    _verify.set_name("buy-verify");
    followLocale(_verify, _translate, "purchase.verify");
    _verify.get_style_context()->add_class("outlined");
    _verify.get_style_context()->add_class("buy-verify");
    _verify.signal_clicked().connect([this] { _model->validateCoupon(); });
    _checking.set_name("buy-coupon-checking");
    _checking.set_no_show_all(true);
    _couponRow.set_spacing(8);
    _couponRow.get_style_context()->add_class("buy-coupon-row");
    _couponRow.pack_start(_coupon, Gtk::PACK_EXPAND_WIDGET);
    _couponRow.pack_start(_verify, Gtk::PACK_SHRINK);
    _couponRow.pack_start(_checking, Gtk::PACK_SHRINK);
    first.pack_start(_couponRow, Gtk::PACK_SHRINK);
    _message.set_name("buy-coupon-message");
    _message.get_style_context()->add_class("buy-coupon-message");
    _message.set_xalign(0);
    wrapText(_message);
    _message.set_no_show_all(true);
    first.pack_start(_message, Gtk::PACK_SHRINK);
    first.pack_start(makeSectionLabel(keyText(_translate, "purchase.cost_detail")), Gtk::PACK_SHRINK);
    _costs.set_name("buy-costs");
    first.pack_start(_costs, Gtk::PACK_SHRINK);

    // Comes last because render() reads the chips and rows built above, which must exist before
    // the callbacks are handed over.
    bind(_model, [this] { render(); }, [this] { return openingRows(); });
  }

 private:
  // Lists the deductions of the placed order, then its amount. Without an order the list is empty.
  // With a balance amount of 500, no surplus, a refund of 0 and a total of 1500 it holds two rows:
  // the balance deduction and the order amount.
  std::vector<CostRow> openingRows() const {
    std::vector<CostRow> rows;
    const auto& order = _model->steps->order;
    if (!order) return rows;
    auto deduction = [&](const char* key, const std::optional<int64_t>& amount) {
      // Unset, zero and negative amounts add no row. A positive result also proves that the
      // optional is set, so it can be dereferenced.
      if (amount.value_or(0) > 0) rows.push_back({_translate(key), deductionText(*amount), true});
    };
    deduction("purchase.balance_deduct", order->balanceAmount);
    deduction("purchase.plan_balance_deduct", order->surplusAmount);
    deduction("purchase.refund_amount", order->refundAmount);
    rows.push_back({_translate("purchase.order_amount"), formatPriceCny(order->totalAmount.value_or(0))});
    return rows;
  }

  // Applies the whole model state each time instead of tracking what changed, so it can be
  // repeated in any state.
  void render() {
    const BuySheetModel& m = *_model;
    // Visits every chip, which also clears the previous choice. If no key matches, none stays
    // selected.
    for (const auto& [key, face] : _chips) setChipSelected(*face, key == m.periodKey);
    _couponOk.set_visible(m.coupon.has_value());
    // The button and the spinner take turns in the row: one is hidden exactly while the other is
    // visible.
    _verify.set_visible(!m.checkingCoupon);
    _checking.set_visible(m.checkingCoupon);
    if (m.checkingCoupon) {
      _checking.start();
    } else {
      _checking.stop();
    }
    _message.set_visible(m.couponMessage.has_value());
    _message.set_text(m.couponMessage ? m.couponMessage->text() : "");
    // The cost rows are rebuilt from nothing, as the discount row may come or go; without the
    // deletion they would pile up. get_children() returns a separate list of pointers, so deleting
    // during the loop does not disturb it. Only rows created below live in this box, so no member
    // widget may be packed into it.
    for (auto* child : _costs.get_children()) delete child;
    _costs.pack_start(makeCostRow({_translate("purchase.plan_amount"), formatPriceCny(m.periodFen)}), Gtk::PACK_SHRINK);
    if (m.coupon) {
      auto& discount = makeCostRow({_translate("purchase.discount"), deductionText(m.discountFen()), true});
      discount.set_name("buy-discount");
      _costs.pack_start(discount, Gtk::PACK_SHRINK);
    }
    _costs.pack_start(makeThinDivider(), Gtk::PACK_SHRINK);
    auto& total = makeCostRow({_translate("purchase.total"), formatPriceCny(m.finalFen()), false, true});
    total.set_name("buy-total");
    _costs.pack_start(total, Gtk::PACK_SHRINK);
    // New GTK widgets start hidden, so the fresh rows need this on each pass.
    _costs.show_all();
    _frame.render(!m.steps->submitting);
  }

  Translate _translate;
  std::shared_ptr<BuySheetModel> _model;
  // Refers to the frame that the base class supplies; the base is built before this member is
  // bound.
  OrderSheetFrame& _frame;
  Gtk::Label _name;
  IosStyleInput _coupon;
  Gtk::Image _couponOk;
  Gtk::Button _verify;
  Gtk::Spinner _checking;
  Gtk::Box _couponRow{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _message;
  Gtk::FlowBox& _periods;
  std::vector<std::pair<std::string, Gtk::Widget*>> _chips;
  Gtk::Box _costs{Gtk::ORIENTATION_VERTICAL};
};

}  // namespace

// Does nothing if the context has no overlay host: no model is created and opened is not called.
// Otherwise the sheet and whoever receives the model through opened share its ownership, and
// opened runs before the sheet is presented. The model is built first because translate is moved
// into the sheet afterwards.
void showBuySheet(Gtk::Widget& context, PanelClient& panel, UrlOpener* browser, Translate translate, Toasts toasts,
                  const PlanData& plan, std::int64_t priceFen, const std::string& periodKey, bool showResetPrice,
                  const std::function<void(std::shared_ptr<BuySheetModel>)>& opened) {
  ui::OverlayHost* host = ui::OverlayHost::of(context);
  if (!host) return;
  auto model = std::make_shared<BuySheetModel>(panel, translate, toasts, plan, priceFen, periodKey, showResetPrice,
                                               browser);
  auto sheet = std::make_unique<BuySheet>(std::move(translate), toasts, model);
  if (opened) opened(model);
  presentOrderSheet(*host, panel, std::move(sheet), "buy sheet");
}

// The nullptr becomes an empty std::function, which the longer overload tests before calling.
void showBuySheet(Gtk::Widget& context, PanelClient& panel, UrlOpener* browser, Translate translate, Toasts toasts,
                  const PlanData& plan, std::int64_t priceFen, const std::string& periodKey, bool showResetPrice) {
  showBuySheet(context, panel, browser, std::move(translate), toasts, plan, priceFen, periodKey, showResetPrice,
               nullptr);
}

void AppBuySheetOpener::showBuySheet(Gtk::Widget& context, const PlanData& plan, std::int64_t price,
                                     const std::string& periodKey, bool showResetPrice) {
  // The qualification is needed: inside the class the plain name finds this member function and
  // hides the free ones.
  client::showBuySheet(context, _panel, _browser, _translate, _toasts, plan, price, periodKey, showResetPrice);
}

}  // namespace client
