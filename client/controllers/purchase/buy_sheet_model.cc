/*
 * Keeps the chosen period, the coupon and the resulting price of a purchase in step, then hands
 * the order body to the payment steps. Choosing a period or editing the code can drop the coupon,
 * and a check sets it only when its answer still matches the newest generation and the period then
 * chosen. The price is computed from these fields on demand, so nothing derived has to be
 * refreshed; changed() tells the view to read again.
 */
#include "client/controllers/purchase/buy_sheet_model.h"

#include <algorithm>
#include <exception>

#include "client/controllers/account/panel_call.h"
#include "client/services/panel_client.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/attempt.h"

namespace client {
namespace {

// The coupon the panel checked; none when its answer holds none.
async::Task<std::optional<CouponData>> askCoupon(PanelClient* panel, nlohmann::json body) {
  http::Response answer = co_await panel->api().post("user/coupon/check", std::move(body));
  std::optional<nlohmann::json> payload = extractData(answer);
  if (payload && payload->is_object()) co_return CouponData::fromJson(*payload);
  co_return std::nullopt;
}

}  // namespace

// In reset mode a missing or non-positive reset price gives an empty list.
std::vector<PricedPeriod> buyablePeriods(const PlanData& plan, bool resetMode) {
  if (!resetMode) return offeredPeriods(plan);
  std::vector<PricedPeriod> reset;
  const int64_t price = plan.resetPrice.value_or(0);
  if (price > 0) reset.push_back({"reset_price", "purchase.reset_traffic", price});
  return reset;
}

// The steps member is declared before _translate, so create reads the translate argument before it
// is moved from. Reordering those members would break that.
BuySheetModel::BuySheetModel(PanelClient& panel, Translate translate, Toasts toasts, PlanData plan, int64_t priceFen,
                             std::string periodKey, bool resetMode, UrlOpener* browser)
    : plan(std::move(plan)),
      resetMode(resetMode),
      periodKey(std::move(periodKey)),
      periodFen(priceFen),
      steps(OrderPaymentSteps::create(panel, translate, toasts, OrderPaymentSteps::buying(), browser)),
      _panel(panel),
      _translate(std::move(translate)) {
  steps->scope().follow(_scope);
}

void BuySheetModel::setOnChanged(std::function<void()> onChanged) {
  // Copied here and moved on the next line, as both the sheet and its steps need the callback.
  _onChanged = onChanged;
  steps->onChanged = std::move(onChanged);
}

void BuySheetModel::changed() {
  notify(_onChanged);
}

// The discount row shows what the coupon took off, not its raw amount: a negative value takes
// nothing off and a percentage above 100 no more than the price.
int64_t BuySheetModel::discountFen() const { return std::max<int64_t>(periodFen, 0) - finalFen(); }

// For a period of 5000 fen, a discount of 1200 leaves 3800. One of 6000 gives -1000, clamped to 0,
// and one of -300 gives 5300, clamped back to 5000. A negative period price counts as 0.
int64_t BuySheetModel::finalFen() const {
  const int64_t price = std::max<int64_t>(periodFen, 0);
  const int64_t discount = coupon ? coupon->discountAmount(periodFen) : 0;
  int64_t remaining = 0;
  // A discount of INT64_MIN (or near it) would overflow the subtraction: it takes nothing off.
  if (__builtin_sub_overflow(periodFen, discount, &remaining)) remaining = discount < 0 ? price : 0;
  return std::clamp<int64_t>(remaining, 0, price);
}

// A coupon without a period list fits every period; a list that is present but empty fits none.
static bool couponLimitedElsewhere(const CouponData& coupon, const std::string& key) {
  if (!coupon.limitPeriod) return false;
  const auto& periods = *coupon.limitPeriod;
  return std::find(periods.begin(), periods.end(), key) == periods.end();
}

// Only a coupon already in force is tested here. A check still under way compares its answer with
// the period chosen by the time it arrives.
void BuySheetModel::choosePeriod(const std::string& key, int64_t price) {
  periodKey = key;
  periodFen = price;
  if (coupon && couponLimitedElsewhere(*coupon, key)) {
    coupon.reset();
    couponMessage = FailureText(_translate, "purchase.coupon_cleared");
  }
  changed();
}

void BuySheetModel::setCouponText(std::string text) {
  couponText = std::move(text);
  // Outer spaces do not count: with "SAVE" checked, typing "SAVE " keeps the coupon.
  if (trimText(couponText) == _checkedCode) return;
  // The discount shown belongs to the checked code; a check still on its way is for an older one.
  bool dropped = coupon.has_value() || checkingCoupon;
  coupon.reset();
  _checkedCode.clear();
  if (checkingCoupon) {
    // Raising the counter makes the running check's answer stale, and since that check will then
    // return early, the flag has to be cleared here.
    ++_couponGeneration;
    checkingCoupon = false;
  }
  if (dropped) changed();
}

void BuySheetModel::validateCoupon() {
  std::string code(trimText(couponText));
  if (code.empty()) return;
  // The number is taken before the coroutine is spawned, so the order of the presses decides which
  // check is newest.
  _scope.spawn(checkIn(this, std::move(code), ++_couponGeneration), "coupon check");
}

async::Task<void> BuySheetModel::checkCoupon() {
  std::string code(trimText(couponText));
  if (code.empty()) co_return;
  co_await checkIn(this, std::move(code), ++_couponGeneration);
}

async::Task<void> BuySheetModel::checkIn(BuySheetModel* self, std::string code, uint64_t generation) {
  self->checkingCoupon = true;
  self->couponMessage.reset();
  self->coupon.reset();
  // Set now: the field holds this code, so typing on compares against it.
  self->_checkedCode = code;
  self->changed();
  nlohmann::json body = {{"code", code}, {"plan_id", self->plan.id}};
  auto checked = co_await async::attempt(askCoupon(&self->_panel, std::move(body)));
  // A stale answer must not touch the flag, the message or the coupon, which may by now belong to
  // a newer check.
  if (generation != self->_couponGeneration) co_return;
  self->checkingCoupon = false;
  if (!checked) {
    self->couponMessage = FailureText(self->_panel, checked.failure(), self->_translate, "purchase.coupon_invalid");
  } else if (!*checked) {
    self->couponMessage = FailureText(self->_translate, "purchase.coupon_invalid");
  } else if (couponLimitedElsewhere(**checked, self->periodKey)) {
    self->couponMessage = FailureText(self->_translate, "purchase.coupon_not_applicable");
  } else {
    self->coupon = std::move(*checked);
  }
  // After a refusal no code counts as checked, so later edits have nothing to compare with or
  // drop.
  if (!self->coupon) self->_checkedCode.clear();
  self->changed();
}

nlohmann::json BuySheetModel::orderBody() const {
  nlohmann::json body = {{"plan_id", plan.id}, {"period", periodKey}};
  // Sends the code the panel checked, not the raw field text, which may carry outer spaces.
  if (coupon) body["coupon_code"] = _checkedCode;
  return body;
}

void BuySheetModel::submit() { steps->submit(orderBody()); }

}  // namespace client
