#pragma once
// Plans, orders with their payment, coupons and gift cards: "user/plan/fetch", "user/order/*",
// "user/coupon/check", and "user/gift-card/redeem" (XBoard) or "user/redeemgiftcard" (the others).
#include "tools/demo-panel/route_table.h"

namespace demo {

class CommerceRoutes {
 public:
  static void install(RouteTable& table, PanelContext& context);
};

}  // namespace demo
