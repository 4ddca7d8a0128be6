#pragma once
// How the order pages read a panel order record: the status looks of the list's chips and the
// detail's banner, the period labels, and the members as numbers. The panel's types are loose,
// so every reader says what an odd value turns into.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/services/translate.h"

namespace client {

// The colours that code a status: fixed ones and two of the theme's.
enum class OrderTone { orange, blue, grey, green, purple, primary, outline };

struct OrderStatusLook {
  std::string_view labelKey;
  OrderTone tone = OrderTone::outline;
  // The banner's icon, by its Material name; the list's chips have none.
  std::string_view icon;

  bool operator==(const OrderStatusLook&) const = default;
};

// The list reads 4 (credited) as pending, the detail as paid: the panels differ in what 4 means
// and the list keeps the older reading.
OrderStatusLook orderChipLook(int64_t status);
OrderStatusLook orderBannerLook(int64_t status);

// The label key of a period ("month_price" ... "deposit"); none for a key of no table row.
std::optional<std::string_view> periodLabelKey(std::string_view period);
// The label shown: translated, or the key itself when the table does not know it.
std::string periodLabel(const std::string& period, const Translate& translate);

// Members of one order record ("user/order/fetch", "user/order/detail").
namespace order_read {

// A status that is no number is none of the table's: -1. Missing is 0 (pending).
int64_t status(const nlohmann::json& order);
// Unix seconds: a number truncated; anything else 0.
int64_t time(const nlohmann::json& order, const char* key);
// Fen: a number (or a text holding one) truncated; anything else 0.
int64_t amount(const nlohmann::json& order, const char* key);
// A text member; numbers in their text form; anything else "".
std::string text(const nlohmann::json& order, const char* key);

}  // namespace order_read

}  // namespace client
