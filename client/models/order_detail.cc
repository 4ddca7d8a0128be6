/*
 * Fills an order's amounts from the panel's JSON, each on its own, so an unreadable member leaves
 * just its own field none.
 */
#include "client/models/order_detail.h"

#include "client/models/json_readers.h"

namespace client {

OrderDetail OrderDetail::fromJson(const nlohmann::json& json) {
  using json_read::asAmount;
  using json_read::member;
  OrderDetail order;
  // The number 1998.9999999 reads as 1999 fen; true or null reads as none.
  order.totalAmount = asAmount(member(json, "total_amount"));
  order.balanceAmount = asAmount(member(json, "balance_amount"));
  order.surplusAmount = asAmount(member(json, "surplus_amount"));
  order.refundAmount = asAmount(member(json, "refund_amount"));
  order.bonus = asAmount(member(json, "bounus"));
  order.getAmount = asAmount(member(json, "get_amount"));
  return order;
}

}  // namespace client
