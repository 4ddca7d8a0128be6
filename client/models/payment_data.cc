#include "client/models/payment_data.h"

#include <algorithm>

#include "client/models/json_readers.h"

namespace client {

PaymentData PaymentData::fromJson(const nlohmann::json& json) {
  using json_read::member;
  PaymentData payment;
  payment.id = json_read::strictInt(member(json, "id"), "payment method id").value_or(0);
  if (const auto& icon = member(json, "icon"); !icon.is_null() && !icon.is_string()) {
    throw json_read::ModelTypeError("payment method icon is not a text");
  }
  payment.name = json_read::textForm(member(json, "name"));
  payment.handlingFeeFixed = json_read::asNumber(member(json, "handling_fee_fixed"));
  payment.handlingFeePercent = json_read::asNumber(member(json, "handling_fee_percent"));
  return payment;
}

int64_t PaymentData::totalFee(int64_t amount) const {
  const double fixed = handlingFeeFixed.value_or(0.0);
  const double percent = handlingFeePercent.value_or(0.0);
  // A fee below zero would lower the amount to pay under the order's own total: it counts as none.
  return std::max<int64_t>(0, json_read::roundSaturating((static_cast<double>(amount) * percent) / 100.0 + fixed));
}

}  // namespace client
