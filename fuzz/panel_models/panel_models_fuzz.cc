// Panel answers are loosely typed JSON: every record reader must take any object without
// crashing or overflowing, and fail only with its own type error.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "client/models/coupon_data.h"
#include "client/models/format_traffic.h"
#include "client/models/json_readers.h"
#include "client/models/order_detail.h"
#include "client/models/payment_data.h"
#include "client/models/plan_data.h"
#include "client/models/subscribe_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // With no callback and exceptions turned off, malformed text comes back as a discarded value
  // instead of a throw.
  const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
  if (json.is_discarded()) return 0;
  // These readers run outside any try block, so an exception from them ends the run as a finding.
  // They also get arrays, numbers and null, since only discarded input has been turned away.
  const auto sub = client::SubscribeData::fromJson(json);
  (void)sub.usagePercent();
  (void)sub.isExpired();
  (void)sub.expiredAtFormatted();
  (void)client::formatTraffic(sub.u);
  (void)client::formatTraffic(sub.transferEnable);
  (void)client::PlanData::fromJson(json);
  (void)client::OrderDetail::fromJson(json);
  // Payment and coupon each have a try block of their own: a type error in the first must not keep
  // the second from running.
  try {
    const auto payment = client::PaymentData::fromJson(json);
    (void)payment.totalFee(sub.d);
  } catch (const client::json_read::ModelTypeError&) {
  }
  try {
    const auto coupon = client::CouponData::fromJson(json);
    (void)coupon.discountAmount(sub.u);
  } catch (const client::json_read::ModelTypeError&) {
  }
  if (json.is_object()) {
    // Hands each member's value straight to the scalar readers, whatever its key: {"x": "1.5"}
    // gives the string "1.5" to all four. None of them may throw here.
    for (const auto& [key, value] : json.items()) {
      (void)client::json_read::asInt(value);
      (void)client::json_read::yuanToFen(value);
      (void)client::json_read::asNumber(value);
      (void)client::json_read::textForm(value);
    }
  }
  return 0;
}
