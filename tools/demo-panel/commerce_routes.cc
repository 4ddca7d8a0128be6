/*
 * Sells plans and deposits, takes the payment of orders and applies coupons and gift cards.
 * saveOrder fixes an order's price and stores it; checkout then picks the payment method and
 * either settles the order or answers how to pay. The routes that take a trade number go through
 * ownOrder, which admits just the account's own orders. usableCoupon judges a code for both
 * checkCoupon and saveOrder, so the two apply the same limits. Amounts are whole fen.
 */
#include "tools/demo-panel/commerce_routes.h"

#include <algorithm>
#include <cmath>

#include "tools/demo-panel/record_json.h"

namespace demo {

namespace {

constexpr int64_t kDepositMax = 100000;  // fen
// Deposits from this amount on, itself included, earn the bonus in saveOrder.
constexpr int64_t kDepositBonusFrom = 10000;

// An unknown number and another account's order get the same error. The result refers to the order
// found in the state, so what checkout writes through it stays with that order.
Order& ownOrder(PanelContext& c, const Request& r) {
  requireField(r, "trade_no", "订单号不能为空");
  Order* order = c.state.findOrder(r.text("trade_no"));
  if (!order || order->accountId != r.account->id) throw PanelError(400, "订单不存在");
  return *order;
}

Json couponJson(const Coupon& coupon) {
  // null tells the client that there is no restriction, where the state has an empty list. Plan
  // ids go out as text: a limit to plan 2 becomes ["2"].
  Json periods = nullptr;
  if (!coupon.limitPeriod.empty()) periods = coupon.limitPeriod;
  Json plans = nullptr;
  if (!coupon.limitPlanIds.empty()) {
    plans = Json::array();
    for (int id : coupon.limitPlanIds) plans.push_back(std::to_string(id));
  }
  return {{"id", coupon.id},        {"name", coupon.name},        {"code", coupon.code},
          {"type", coupon.type},    {"value", coupon.value},      {"limit_use", nullptr},
          {"limit_use_with_user", nullptr}, {"limit_plan_ids", plans}, {"limit_period", periods},
          {"started_at", 1700000000}, {"ended_at", 4102444800}, {"show", 0}};
}

// An empty limit list allows everything. An empty period skips the period test, so a coupon can be
// checked before a period is chosen. The plan has no such exemption: checkCoupon passes 0 when no
// plan is given, and a coupon limited to plan 2 is then refused.
const Coupon& usableCoupon(PanelContext& c, const std::string& code, int planId, const std::string& period) {
  const Coupon* coupon = c.state.findCoupon(code);
  if (!coupon) throw PanelError(400, "优惠券无效");
  const auto& plans = coupon->limitPlanIds;
  if (!plans.empty() && std::find(plans.begin(), plans.end(), planId) == plans.end()) {
    throw PanelError(400, "该订阅无法使用此优惠码");
  }
  const auto& periods = coupon->limitPeriod;
  if (!period.empty() && !periods.empty() && std::find(periods.begin(), periods.end(), period) == periods.end()) {
    throw PanelError(400, "该订阅周期无法使用此优惠码");
  }
  return *coupon;
}

Json fetchPlans(PanelContext& c, Request& r) {
  // With an id the answer is a single plan, without one a list.
  if (auto id = r.integer("id")) {
    const Plan* plan = c.state.findPlan(static_cast<int>(*id));
    if (!plan) throw PanelError(400, "订阅计划不存在");
    return planJson(*plan, c.dialect());
  }
  Json list = Json::array();
  for (const auto& plan : c.state.plans) list.push_back(planJson(plan, c.dialect()));
  return list;
}

Json fetchOrders(PanelContext& c, Request& r) {
  auto status = r.integer("status");
  Json list = Json::array();
  for (const Order* o : c.state.ordersOf(r.account->id)) {
    // The test is whether a status was given, not its value, so a status of 0 filters too.
    if (status && o->status != *status) continue;
    list.push_back(orderJson(*o, c.state, c.dialect()));
  }
  return list;
}

Json saveOrder(PanelContext& c, Request& r) {
  requireField(r, "period", "周期不能为空");
  Account& account = *r.account;
  for (const Order* o : c.state.ordersOf(account.id)) {
    // Status 0 or 1 marks an order still in progress, and an account may have just one of those.
    // Other states do not block a new order.
    if (o->status == 0 || o->status == 1) throw PanelError(400, "您有未付款或开通中的订单，请稍后再试或将其取消");
  }
  Order order;
  order.accountId = account.id;
  order.period = r.text("period");
  // A deposit takes neither a plan nor a coupon, and the account balance is not used to pay for
  // it.
  if (order.period == "deposit") {
    auto amount = r.integer("deposit_amount");
    if (!amount || *amount <= 0 || *amount > kDepositMax) throw PanelError(400, "充值金额不合法");
    order.totalAmount = *amount;
    // 10000 fen earn 1000 and credit 11000 in all, while 9999 earn nothing. The division drops the
    // remainder: 12345 earn 1234.
    order.bonus = *amount >= kDepositBonusFrom ? *amount / 10 : 0;
    order.getAmount = *amount + order.bonus;
  } else {
    const Plan* plan = c.state.findPlan(static_cast<int>(r.integer("plan_id").value_or(0)));
    if (!plan) throw PanelError(400, "该订阅不存在");
    // The keys of the price map are the periods on sale, so any other period is refused here.
    auto price = plan->prices.find(order.period);
    if (price == plan->prices.end()) throw PanelError(400, "该订阅周期无法进行购买，请选择其他周期");
    // A reset package is sold only for the plan the account has. An account without a plan is
    // refused too, since an empty optional differs from every id.
    if (order.period == "reset_price" && account.planId != plan->id) {
      throw PanelError(400, "订阅已过期或无有效订阅，无法购买重置包");
    }
    order.planId = plan->id;
    order.totalAmount = price->second;
    if (const std::string code = r.text("coupon_code"); !code.empty()) {
      const Coupon& coupon = usableCoupon(c, code, plan->id, order.period);
      order.couponCode = code;
      // Type 1 takes off a fixed amount, capped at the price so that the total cannot go below
      // zero: 500 off 1500 leaves 1000. Otherwise the value is a percentage: 10 on 1500 takes off
      // 150 and leaves 1350.
      order.discountAmount = coupon.type == 1 ? std::min(coupon.value, order.totalAmount)
                                              : std::llround(order.totalAmount * coupon.value / 100.0);
      order.totalAmount -= order.discountAmount;
    }
    // Like the real panels, the account balance pays what it can at once.
    if (account.balance > 0 && order.totalAmount > 0) {
      // Runs after the discount and after every refusal above, so a rejected order costs nothing.
      // With 5000 in the account and 1350 due, the balance falls to 3650 and the total to 0, which
      // checkout then settles without a payment.
      order.balanceAmount = std::min(account.balance, order.totalAmount);
      account.balance -= order.balanceAmount;
      order.totalAmount -= order.balanceAmount;
    }
  }
  order.tradeNo = c.state.newTradeNo();
  return c.state.addOrder(order).tradeNo;
}

Json paymentMethods(PanelContext& c, Request&) {
  Json list = Json::array();
  for (const auto& m : c.state.paymentMethods) {
    list.push_back({{"id", m.id},
                    {"name", m.name},
                    {"payment", m.payment},
                    {"icon", nullptr},
                    {"handling_fee_fixed", m.feeFixed ? Json(*m.feeFixed) : Json(nullptr)},
                    {"handling_fee_percent", m.feePercent ? Json(*m.feePercent) : Json(nullptr)}});
  }
  return list;
}

Json checkout(PanelContext& c, Request& r) {
  Order& order = ownOrder(c, r);
  if (order.status != 0) throw PanelError(400, "订单已支付或已取消");
  // The method must exist even when nothing is left to pay, as this comes before the test for a
  // zero total.
  const PaymentMethod* method = c.state.findPaymentMethod(static_cast<int>(r.integer("method").value_or(0)));
  if (!method) throw PanelError(400, "支付方式不可用");
  order.paymentId = method->id;
  using Checkout = PaymentMethod::Checkout;
  // Beside "data" the panels say what it is: -1 settled, 0 a QR payload, 1 a link, 2 a card charge.
  auto answer = [&](int type, Json data) {
    r.answerExtras["type"] = type;
    return data;
  };
  if (order.totalAmount == 0 || method->checkout == Checkout::instant) {
    c.state.markPaid(order.tradeNo);
    return answer(-1, true);
  }
  // The percentage is taken of the total and the fixed part added: 1 percent plus 100 fen on 3000
  // gives 130. The fee is kept apart from totalAmount and worked out afresh at each checkout, so
  // trying another method does not pile up fees.
  double fee = order.totalAmount * method->feePercent.value_or(0) / 100.0 + method->feeFixed.value_or(0);
  order.handlingAmount = std::llround(fee);
  // None of these answers marks the order as paid. The instant method has already returned above,
  // which leaves the link for the default case.
  switch (method->checkout) {
    case Checkout::qrCode:
      return answer(0, "weixin://wxpay/bizpayurl?pr=" + order.tradeNo);
    case Checkout::declined:
      return answer(2, false);
    default:
      return answer(1, c.baseUrl + "/demo/pay/" + order.tradeNo);
  }
}

Json cancelOrder(PanelContext& c, Request& r) {
  c.state.cancelOrder(ownOrder(c, r));
  return true;
}

Json checkCoupon(PanelContext& c, Request& r) {
  requireField(r, "code", "优惠券码不能为空");
  return couponJson(usableCoupon(c, r.text("code"), static_cast<int>(r.integer("plan_id").value_or(0)), r.text("period")));
}

// Gift cards speak two dialects: XBoard answers "Gift card ..." messages and a map of rewards,
// the others "The gift card ..." and a type with a value.
Json redeem(PanelContext& c, Request& r, bool xboard) {
  const std::string code = r.text(xboard ? "code" : "giftcard");
  // The first text is for the other panels, the second for XBoard.
  auto say = [xboard](const char* xiao, const char* xb) { return std::string(xboard ? xb : xiao); };
  if (code.empty()) throw PanelError(400, say("Giftcard cannot be empty", "Code cannot be empty"));
  GiftCard* card = c.state.findGiftCard(code);
  if (!card) throw PanelError(400, say("The gift card does not exist", "Gift card does not exist"));
  if (card->notYetValid) throw PanelError(400, say("The gift card is not yet valid", "Gift card is not yet valid"));
  if (card->expired) throw PanelError(400, say("The gift card has expired", "Gift card has expired"));
  // Tested before the remaining uses, so the account that took the last use hears that it has
  // already used the card, not that the limit is reached.
  if (card->usedBy.count(r.account->id)) {
    throw PanelError(400, say("The gift card has already been used by this user", "Gift card has already been used"));
  }
  if (card->usesLeft <= 0) {
    throw PanelError(400, say("The gift card usage limit has been reached", "Gift card usage limit reached"));
  }
  // The use is counted only once all checks have passed, so a refused card loses nothing.
  card->usesLeft -= 1;
  card->usedBy.insert(r.account->id);
  Account& a = *r.account;
  // XBoard's answer carries all the keys, and those the card does not touch stay at zero or false.
  Json rewards = {{"plan_id", 0}, {"plan_validity_days", 0}, {"balance", 0}, {"device_limit", 0},
                  {"expire_days", 0}, {"transfer_enable", 0}, {"reset_package", false}};
  switch (card->type) {
    case 1:
      a.balance += card->value;
      rewards["balance"] = card->value;
      break;
    case 2:
      // Adds to whichever is later, the present expiry or now. An account with 10 days left gets
      // 40 from a 30-day card, an expired one gets 30 from today.
      a.expiredAt = std::max(a.expiredAt.value_or(0), c.state.now()) + card->value * kDay;
      rewards["expire_days"] = card->value;
      break;
    case 3:
      a.transferEnable += card->value * kGiB;
      rewards["transfer_enable"] = card->value * kGiB;
      break;
    case 4:
      a.u = a.d = 0;
      rewards["reset_package"] = true;
      break;
    case 5:
      // The new plan replaces the old allowance and expiry: the days count from now and what was
      // left is not added. The traffic already used stays as it is.
      if (const Plan* plan = c.state.findPlan(card->planId)) {
        a.planId = plan->id;
        a.transferEnable = plan->transferEnableGb * kGiB;
        a.expiredAt = c.state.now() + card->value * kDay;
        rewards["plan_id"] = plan->id;
        rewards["plan_validity_days"] = card->value;
      }
      break;
  }
  if (xboard) return {{"rewards", rewards}, {"type", card->type}};
  return {{"type", card->type}, {"value", card->value}};
}

}  // namespace

void CommerceRoutes::install(RouteTable& t, PanelContext& c) {
  auto bind = [&c](Json (*fn)(PanelContext&, Request&)) { return withContext(c, fn); };
  t.add("GET", "user/plan/fetch", true, bind(fetchPlans));
  t.add("GET", "user/order/fetch", true, bind(fetchOrders));
  t.add("POST", "user/order/save", true, bind(saveOrder));
  t.add("GET", "user/order/detail", true,
        [&c](Request& r) { return orderJson(ownOrder(c, r), c.state, c.dialect()); });
  t.add("GET", "user/order/getPaymentMethod", true, bind(paymentMethods));
  t.add("POST", "user/order/checkout", true, bind(checkout));
  t.add("GET", "user/order/check", true, [&c](Request& r) { return Json(ownOrder(c, r).status); });
  t.add("POST", "user/order/cancel", true, bind(cancelOrder));
  t.add("POST", "user/coupon/check", true, bind(checkCoupon));
  // The flavour is read once, here, so just one of the two gift card routes exists and a later
  // change of flavour does not move it.
  if (c.flavour == Flavour::XBoard) {
    t.add("POST", "user/gift-card/redeem", true, [&c](Request& r) { return redeem(c, r, true); });
  } else {
    t.add("POST", "user/redeemgiftcard", true, [&c](Request& r) { return redeem(c, r, false); });
  }
}

}  // namespace demo
