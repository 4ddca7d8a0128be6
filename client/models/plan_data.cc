#include "client/models/plan_data.h"

#include "client/models/json_readers.h"

namespace client {
namespace {

// Flat members are fen already; panels that nest "prices" give yuan there. A flat 0 is a real
// price (free), so only a missing or unreadable flat member falls back.
std::optional<int64_t> price(const nlohmann::json& json, const char* flat, const char* nested) {
  if (auto fen = json_read::asFen(json_read::member(json, flat))) return fen;
  const auto& prices = json_read::member(json, "prices");
  if (!prices.is_object()) return std::nullopt;
  return json_read::yuanToFen(json_read::member(prices, nested));
}

}  // namespace

PlanData PlanData::fromJson(const nlohmann::json& json) {
  using json_read::asInt;
  using json_read::member;
  using json_read::textForm;
  PlanData plan;
  plan.id = asInt(member(json, "id")).value_or(0);
  plan.name = textForm(member(json, "name"));
  plan.content = textForm(member(json, "content"));
  plan.transferEnable = asInt(member(json, "transfer_enable")).value_or(0);
  plan.renew = asInt(member(json, "renew")).value_or(0);
  plan.monthPrice = price(json, "month_price", "monthly");
  plan.quarterPrice = price(json, "quarter_price", "quarterly");
  plan.halfYearPrice = price(json, "half_year_price", "half_yearly");
  plan.yearPrice = price(json, "year_price", "yearly");
  plan.twoYearPrice = price(json, "two_year_price", "two_yearly");
  plan.threeYearPrice = price(json, "three_year_price", "three_yearly");
  plan.onetimePrice = price(json, "onetime_price", "onetime");
  plan.resetPrice = price(json, "reset_price", "reset_traffic");
  return plan;
}

}  // namespace client
