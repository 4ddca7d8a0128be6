#pragma once
// One payment method of "user/order/getPaymentMethod" and the handling fee it adds.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace client {

struct PaymentData {
  int64_t id = 0;  // sent back as the checkout method
  std::string name;
  std::optional<double> handlingFeeFixed;    // fen
  std::optional<double> handlingFeePercent;  // percent of the amount

  // Throws json_read::ModelTypeError when "id" is no integer or "icon" no text.
  static PaymentData fromJson(const nlohmann::json& json);

  // The handling fee in fen on an amount in fen; never below 0.
  int64_t totalFee(int64_t amount) const;
};

}  // namespace client
