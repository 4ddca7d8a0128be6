#pragma once
// The periods a plan is sold for, the cheapest of them, and the one money text of prices shown
// with the yen sign. The plan card, the subscription card's renewal and the purchase screens
// all read plans through these.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/models/plan_data.h"

namespace client {

struct PlanPeriod {
  std::string_view key;       // as the panel names the price ("month_price")
  std::string_view labelKey;  // translation key of its label
  std::optional<std::int64_t> PlanData::*price;
};

// In display and tie-break order; the traffic reset is not a period.
extern const std::array<PlanPeriod, 7> planPeriods;

struct PricedPeriod {
  std::string key;
  std::string labelKey;
  std::int64_t price = 0;  // fen

  bool operator==(const PricedPeriod&) const = default;
};

// The periods whose price is at least 1 fen, in table order.
std::vector<PricedPeriod> offeredPeriods(const PlanData& plan);
// The first offered period with the lowest price (an equal price later in the table does not
// win); none when nothing is offered.
std::optional<PricedPeriod> cheapestPeriod(const PlanData& plan);

// "¥10" for a whole amount of yuan, else "¥10.50"; independent of the process locale.
std::string formatPriceCny(std::int64_t fen);

}  // namespace client
