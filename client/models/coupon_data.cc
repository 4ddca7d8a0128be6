/*
 * Reads a coupon strictly, throwing on a wrongly typed type or value, and works out its discount
 * on a price.
 */
#include "client/models/coupon_data.h"

#include <algorithm>

#include "client/models/json_readers.h"

namespace client {

CouponData CouponData::fromJson(const nlohmann::json& json) {
  using json_read::member;
  CouponData coupon;
  coupon.type = json_read::strictInt(member(json, "type"), "coupon type").value_or(1);
  const auto& value = member(json, "value");
  if (value.is_number()) {
    // A value that does not fit 64 bits reads as none rather than as a wrapped number.
    coupon.value = json_read::asAmount(value);
  } else if (!value.is_null()) {
    throw json_read::ModelTypeError("coupon value is not a number");
  }
  // Anything but a list leaves limitPeriod none, while an empty list is kept as an empty list.
  if (const auto& periods = member(json, "limit_period"); periods.is_array()) {
    std::vector<std::string> texts;
    for (const auto& period : periods) texts.push_back(json_read::textForm(period));
    coupon.limitPeriod = std::move(texts);
  }
  return coupon;
}

int64_t CouponData::discountAmount(int64_t price) const {
  if (!value) return 0;
  if (type == 1) return std::min(price, *value);
  int64_t product = 0;
  double scaled;
  // The exact 64-bit product is preferred; only when it overflows are the factors multiplied as
  // doubles, which may lose low digits.
  if (__builtin_mul_overflow(price, *value, &product)) {
    scaled = static_cast<double>(price) * static_cast<double>(*value);
  } else {
    scaled = static_cast<double>(product);
  }
  // A price of 1999 at 15 percent gives 29985, then 299.85, so 300 fen.
  return json_read::roundSaturating(scaled / 100.0);
}

}  // namespace client
