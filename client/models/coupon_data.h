#pragma once
// A checked coupon ("user/coupon/check") and the discount it gives on a price.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace client {

struct CouponData {
  int64_t type = 1;              // 1: fixed amount in fen; anything else: percent
  std::optional<int64_t> value;  // fen for type 1, percent otherwise
  std::optional<std::vector<std::string>> limitPeriod;  // none: every period

  // Throws json_read::ModelTypeError when "type" is no integer or "value" no number.
  static CouponData fromJson(const nlohmann::json& json);

  // The discount in fen on a price in fen; the caller clamps the final price itself.
  int64_t discountAmount(int64_t price) const;
};

}  // namespace client
