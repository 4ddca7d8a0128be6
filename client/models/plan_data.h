#pragma once
// One plan of the panel: its traffic allowance and the prices of the periods it is sold for.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace client {

struct PlanData {
  int64_t id = 0;
  std::string name;
  std::string content;
  int64_t transferEnable = 0;  // whole GB
  int64_t renew = 0;
  // Prices in fen; none means the period is not sold.
  std::optional<int64_t> monthPrice;
  std::optional<int64_t> quarterPrice;
  std::optional<int64_t> halfYearPrice;
  std::optional<int64_t> yearPrice;
  std::optional<int64_t> twoYearPrice;
  std::optional<int64_t> threeYearPrice;
  std::optional<int64_t> onetimePrice;
  std::optional<int64_t> resetPrice;

  // Never fails: unreadable members give none, 0 or the empty text.
  static PlanData fromJson(const nlohmann::json& json);
};

}  // namespace client
