/*
 * Turns the loosely typed members of an order record into what the order pages show. The
 * order_read functions reduce a JSON member to an integer or a text, with a fallback value for an
 * odd type. The status number then picks a label key, a tone and an icon from one of two switch
 * tables, and a period key is looked up in the plan periods first and the order-only ones second.
 * Nothing here keeps state between calls.
 */
#include "client/controllers/purchase/order_status.h"

#include <array>
#include <utility>

#include "client/controllers/purchase/plan_periods.h"
#include "client/models/json_readers.h"

namespace client {

// A status of -1, which order_read::status gives for a text, lands in the default case beside 4.
// It shares the pending label with 0 but has the outline tone instead of orange.
OrderStatusLook orderChipLook(int64_t status) {
  switch (status) {
    case 0:
      return {"orders.status_pending", OrderTone::orange, ""};
    case 1:
      return {"orders.status_paid", OrderTone::primary, ""};
    case 2:
      return {"orders.status_cancelled", OrderTone::outline, ""};
    case 3:
      return {"orders.status_paid", OrderTone::green, ""};
    default:
      return {"orders.status_pending", OrderTone::outline, ""};
  }
}

OrderStatusLook orderBannerLook(int64_t status) {
  switch (status) {
    case 0:
      return {"orders.status_pending", OrderTone::orange, "schedule"};
    case 1:
      return {"orders.status_paid", OrderTone::blue, "payment"};
    case 2:
      return {"orders.status_cancelled", OrderTone::grey, "cancel"};
    case 3:
      return {"orders.status_paid", OrderTone::green, "check_circle_outline"};
    case 4:
      return {"orders.status_paid", OrderTone::purple, "monetization_on"};
    default:
      return {"orders.status_pending", OrderTone::grey, "help_outline"};
  }
}

// The views returned refer to string literals in the two tables, so they stay valid whatever
// becomes of the argument.
std::optional<std::string_view> periodLabelKey(std::string_view period) {
  for (const auto& p : planPeriods) {
    if (p.key == period) return p.labelKey;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kOrderOnlyPeriods{{
      {"reset_price", "purchase.reset_traffic"},
      {"deposit", "purchase.deposit"},
  }};
  for (const auto& [key, label] : kOrderOnlyPeriods) {
    if (key == period) return label;
  }
  return std::nullopt;
}

std::string periodLabel(const std::string& period, const Translate& translate) {
  auto key = periodLabelKey(period);
  return key ? translate(std::string(*key)) : period;
}

namespace order_read {

// An explicit null counts as pending, while a text such as "3" gives -1 and not 3.
int64_t status(const nlohmann::json& order) {
  const auto& v = json_read::member(order, "status");
  if (v.is_null()) return 0;
  if (!v.is_number()) return -1;
  return json_read::truncateReal(v.get<double>()).value_or(-1);
}

int64_t time(const nlohmann::json& order, const char* key) {
  const auto& v = json_read::member(order, key);
  if (!v.is_number()) return 0;
  return json_read::truncateReal(v.get<double>()).value_or(0);
}

// Unlike time(), this goes through asNumber, so the text "1050" gives 1050 here but 0 there.
int64_t amount(const nlohmann::json& order, const char* key) {
  auto n = json_read::asNumber(json_read::member(order, key));
  if (!n) return 0;
  return json_read::truncateReal(*n).value_or(0);
}

std::string text(const nlohmann::json& order, const char* key) {
  const auto& v = json_read::member(order, key);
  if (v.is_string() || v.is_number()) return json_read::textForm(v);
  return "";
}

}  // namespace order_read

}  // namespace client
