/*
 * Turns plans, orders and accounts into JSON whose keys, number types and nesting follow the
 * dialect passed in. The functions change nothing they are given. An order finds its plan through
 * the panel state and embeds it with planJson under the same dialect, so a plan inside an order
 * has the same shape as one written on its own.
 */
#include "tools/demo-panel/record_json.h"

#include <utility>

namespace demo {

namespace {

// The first name is the key in Plan::prices and at the top level of the answer; the second is used
// only inside the nested "prices" object. planJson walks this table and not the plan's map, so a
// price stored under a key that is not listed here never reaches the client.
const std::pair<const char*, const char*> kPeriods[] = {
    {"month_price", "monthly"},           {"quarter_price", "quarterly"},   {"half_year_price", "half_yearly"},
    {"year_price", "yearly"},             {"two_year_price", "two_yearly"}, {"three_year_price", "three_yearly"},
    {"onetime_price", "onetime"},         {"reset_price", "reset_traffic"}};

Json optionalInt(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

Json planJson(const Plan& plan, Dialect dialect) {
  const Flavour flavour = dialect.flavour;
  Json j = {{"id", plan.id},
            {"group_id", 1},
            {"name", plan.name},
            {"content", plan.content},
            {"transfer_enable", plan.transferEnableGb},
            {"speed_limit", nullptr},
            {"device_limit", nullptr},
            {"capacity_limit", nullptr},
            {"sort", plan.sort},
            {"created_at", 1700000000},
            {"updated_at", 1700000000}};
  // Tested before the flavour, so a stock dialect returns here and cannot fall into the nested
  // form below.
  if (dialect.stockXBoard()) {
    for (const auto& [key, nested] : kPeriods) {
      auto it = plan.prices.find(key);
      // The division and multiplication do not cancel out: 110 fen becomes 1.1 and then
      // 110.00000000000001. The value is written as a real, which a client has to round.
      j[key] = it == plan.prices.end() ? Json(nullptr) : Json(static_cast<double>(it->second) / 100.0 * 100.0);
    }
    j["show"] = true;
    j["sell"] = true;
    j["renew"] = plan.renew == 1;
    return j;
  }
  if (flavour == Flavour::XBoard) {
    Json prices = Json::object();
    for (const auto& [key, nested] : kPeriods) {
      auto it = plan.prices.find(key);
      // A period that is not sold is left out here, where the other two forms write null. A
      // month_price of 1990 fen becomes "monthly": 19.9.
      if (it != plan.prices.end()) prices[nested] = static_cast<double>(it->second) / 100.0;
    }
    j["prices"] = prices;
    j["show"] = true;
    j["sell"] = true;
    j["renew"] = plan.renew == 1;
    return j;
  }
  for (const auto& [key, nested] : kPeriods) {
    auto it = plan.prices.find(key);
    j[key] = it == plan.prices.end() ? Json(nullptr) : Json(it->second);
  }
  // These stay integers, where the XBoard forms above send booleans.
  j["show"] = 1;
  j["renew"] = plan.renew;
  return j;
}

Json orderJson(const Order& order, const PanelState& state, Dialect dialect) {
  int type = order.period == "deposit" ? 9 : order.period == "reset_price" ? 4 : 1;
  // The handling, discount, surplus, refund and balance amounts go out as null when they are 0,
  // while total_amount stays a number. The paid_at member borrows the last update time for status
  // 1 or 3, so a later change of updatedAt moves it too.
  Json j = {{"trade_no", order.tradeNo},
            {"user_id", order.accountId},
            {"plan_id", order.planId},
            {"payment_id", order.paymentId ? Json(*order.paymentId) : Json(nullptr)},
            {"type", type},
            {"period", order.period},
            {"total_amount", order.totalAmount},
            {"handling_amount", order.handlingAmount ? Json(order.handlingAmount) : Json(nullptr)},
            {"discount_amount", order.discountAmount ? Json(order.discountAmount) : Json(nullptr)},
            {"surplus_amount", order.surplusAmount ? Json(order.surplusAmount) : Json(nullptr)},
            {"refund_amount", order.refundAmount ? Json(order.refundAmount) : Json(nullptr)},
            {"balance_amount", order.balanceAmount ? Json(order.balanceAmount) : Json(nullptr)},
            {"status", order.status},
            {"commission_status", 0},
            {"commission_balance", 0},
            {"paid_at", order.status == 3 || order.status == 1 ? Json(order.updatedAt) : Json(nullptr)},
            {"created_at", order.createdAt},
            {"updated_at", order.updatedAt}};
  if (order.period == "deposit") {
    j["bounus"] = order.bonus;
    j["get_amount"] = order.getAmount;
  }
  // The placeholder plan is used only when a deposit's planId matches nothing in the catalogue.
  // Another order whose plan is unknown gets no "plan" member at all.
  if (const Plan* plan = state.findPlan(order.planId)) {
    j["plan"] = planJson(*plan, dialect);
  } else if (order.period == "deposit") {
    j["plan"] = {{"id", 0}, {"name", "deposit"}};
  }
  return j;
}

Json accountInfoJson(const Account& a, Dialect dialect, int64_t lastLoginAt) {
  Json j = {{"email", a.email},
            {"transfer_enable", a.transferEnable},
            {"last_login_at", lastLoginAt},
            {"created_at", a.createdAt},
            {"banned", 0},
            {"remind_expire", 1},
            {"remind_traffic", 1},
            {"expired_at", optionalInt(a.expiredAt)},
            {"balance", a.balance},
            {"commission_balance", a.commissionBalance},
            {"plan_id", a.planId ? Json(*a.planId) : Json(nullptr)},
            {"discount", nullptr},
            {"commission_rate", a.commissionRate},
            {"telegram_id", nullptr},
            {"uuid", a.uuid},
            {"avatar_url", nullptr}};
  if (dialect.flavour == Flavour::XiaoV2Board) j["auto_renewal"] = a.autoRenewal;
  // Assigning to a key that exists replaces its value, so the 0 and 1 written above become
  // booleans for the stock dialect.
  if (dialect.stockXBoard()) {
    j["banned"] = false;
    j["remind_expire"] = true;
    j["remind_traffic"] = true;
  }
  return j;
}

}  // namespace demo
