/*
 * Derives a plan's offers and their price texts from one table that ties a period key to a label
 * and a PlanData member. offeredPeriods reads the plan through the member pointers, and
 * cheapestPeriod picks from its result, so both follow the table's rows and their order.
 */
#include "client/controllers/purchase/plan_periods.h"

#include <cstdlib>

namespace client {

// The count 7 has to match the rows here and in the header: a higher one would leave a row with a
// null member pointer, which offeredPeriods would follow.
const std::array<PlanPeriod, 7> planPeriods{{
    {"month_price", "purchase.monthly", &PlanData::monthPrice},
    {"quarter_price", "purchase.quarterly", &PlanData::quarterPrice},
    {"half_year_price", "purchase.half_yearly", &PlanData::halfYearPrice},
    {"year_price", "purchase.yearly", &PlanData::yearPrice},
    {"two_year_price", "purchase.two_years", &PlanData::twoYearPrice},
    {"three_year_price", "purchase.three_years", &PlanData::threeYearPrice},
    {"onetime_price", "purchase.one_time", &PlanData::onetimePrice},
}};

std::vector<PricedPeriod> offeredPeriods(const PlanData& plan) {
  std::vector<PricedPeriod> offered;
  for (const auto& period : planPeriods) {
    // A missing price and a price of 0 end up the same: not offered.
    const std::int64_t price = (plan.*period.price).value_or(0);
    if (price > 0) offered.push_back({std::string(period.key), std::string(period.labelKey), price});
  }
  return offered;
}

std::optional<PricedPeriod> cheapestPeriod(const PlanData& plan) {
  std::optional<PricedPeriod> cheapest;
  for (auto& period : offeredPeriods(plan)) {
    if (!cheapest || period.price < cheapest->price) cheapest = std::move(period);
  }
  return cheapest;
}

// 1050 splits into 10 and 50 and gives "¥10.50"; -1050 gives "¥-10.50", the sign after the yen
// sign.
std::string formatPriceCny(std::int64_t fen) {
  const bool negative = fen < 0;
  // Apart from the sign, in unsigned arithmetic: the most negative amount has no positive twin.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(fen) : static_cast<std::uint64_t>(fen);
  std::string text = "¥";
  if (negative) text += "-";
  text += std::to_string(magnitude / 100);
  if (magnitude % 100 != 0) {
    const unsigned cents = static_cast<unsigned>(magnitude % 100);
    text += ".";
    // Both digits are written separately so that 1005 reads "¥10.05" and not "¥10.5".
    text += static_cast<char>('0' + cents / 10);
    text += static_cast<char>('0' + cents % 10);
  }
  return text;
}

}  // namespace client
