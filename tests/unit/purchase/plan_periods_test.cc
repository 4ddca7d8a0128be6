// The money text of prices in fen and the periods a plan is sold for, with the cheapest one.
#include <gtest/gtest.h>

#include "client/controllers/purchase/plan_periods.h"

namespace {

using client::PlanData;
using client::PricedPeriod;

// Decimals appear only when there are odd fen, and then always two: 1050 reads ¥10.50 and 1 reads
// ¥0.01. The sign stands after the currency mark.
TEST(PlanPeriodsTest, PriceTextIsWholeYuanOrTwoDecimals) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {1000, "¥10"}, {1050, "¥10.50"}, {1999, "¥19.99"}, {1, "¥0.01"}, {0, "¥0"},
      {100, "¥1"},   {-250, "¥-2.50"}, {123456789, "¥1234567.89"},
  };
  for (const auto& [fen, text] : cases) EXPECT_EQ(client::formatPriceCny(fen), text) << fen;
  // The lowest value has no positive counterpart in 64 bits, so turning the sign before splitting
  // yuan and fen would overflow.
  EXPECT_EQ(client::formatPriceCny(INT64_MIN), "¥-92233720368547758.08");
}

// The offered keys are in the order the function returns them. An empty cheapest means that
// nothing is on sale.
struct PeriodCase {
  const char* name;
  PlanData plan;
  std::vector<std::string> offered;
  std::optional<PricedPeriod> cheapest;
};

// An absent price and a price of 0 are different inputs, and the cases need both, so the arguments
// are optionals.
PlanData plan(std::optional<std::int64_t> month, std::optional<std::int64_t> quarter, std::optional<std::int64_t> year,
              std::optional<std::int64_t> onetime, std::optional<std::int64_t> reset = std::nullopt) {
  PlanData p;
  p.monthPrice = month;
  p.quarterPrice = quarter;
  p.yearPrice = year;
  p.onetimePrice = onetime;
  p.resetPrice = reset;
  return p;
}

TEST(PlanPeriodsTest, OfferedPeriodsAndTheCheapestWithTiesToTheEarlier) {
  // Only prices above zero are offered. In the row with 990, 0 and 500 the quarter must drop out
  // first, or its 0 would win over the year's 500.
  const PeriodCase cases[] = {
      {"one-time only", plan(std::nullopt, std::nullopt, std::nullopt, 5000), {"onetime_price"},
       PricedPeriod{"onetime_price", "purchase.one_time", 5000}},
      {"monthly below yearly", plan(1000, std::nullopt, 10000, std::nullopt), {"month_price", "year_price"},
       PricedPeriod{"month_price", "purchase.monthly", 1000}},
      {"a tie goes to the earlier period", plan(3000, 3000, std::nullopt, std::nullopt), {"month_price", "quarter_price"},
       PricedPeriod{"month_price", "purchase.monthly", 3000}},
      {"a later and lower price wins", plan(990, 0, 500, std::nullopt), {"month_price", "year_price"},
       PricedPeriod{"year_price", "purchase.yearly", 500}},
      {"free", plan(0, std::nullopt, std::nullopt, std::nullopt), {}, std::nullopt},
      {"the reset price is no period", plan(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 800), {},
       std::nullopt},
      {"negative prices are not sold", plan(-5, std::nullopt, std::nullopt, 20), {"onetime_price"},
       PricedPeriod{"onetime_price", "purchase.one_time", 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keys;
    for (const auto& p : client::offeredPeriods(c.plan)) keys.push_back(p.key);
    EXPECT_EQ(keys, c.offered);
    // Compares the whole entry, so the label and the price are checked along with the key.
    EXPECT_EQ(client::cheapestPeriod(c.plan), c.cheapest);
  }
}

}  // namespace
