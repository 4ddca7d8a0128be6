#pragma once
// The amounts of one order ("user/order/detail"), each in fen or none.
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace client {

struct OrderDetail {
  std::optional<int64_t> totalAmount;
  std::optional<int64_t> balanceAmount;
  std::optional<int64_t> surplusAmount;
  std::optional<int64_t> refundAmount;
  std::optional<int64_t> bonus;  // the panel spells it "bounus"
  std::optional<int64_t> getAmount;

  static OrderDetail fromJson(const nlohmann::json& json);
};

}  // namespace client
