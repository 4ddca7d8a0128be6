#pragma once
// The user's subscription as "user/getSubscribe" answers it (also rebuilt from the cached copy).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/models/plan_data.h"

namespace client {

struct SubscribeData {
  std::optional<int64_t> planId;     // none: the user has no plan
  std::string token;
  std::optional<int64_t> expiredAt;  // unix seconds; none: no expiry
  int64_t u = 0;                     // bytes uploaded
  int64_t d = 0;                     // bytes downloaded
  int64_t transferEnable = 0;        // allowance in bytes
  std::string email;
  std::string uuid;
  std::optional<PlanData> plan;
  std::string subscribeUrl;
  std::optional<int64_t> resetDay;

  static SubscribeData fromJson(const nlohmann::json& json);

  bool isExpired() const { return isExpired(std::chrono::system_clock::now()); }
  bool isExpired(std::chrono::system_clock::time_point now) const;
  // Local time "YYYY-MM-DD hh:mm:ss"; none without an expiry or for one out of any calendar.
  std::optional<std::string> expiredAtFormatted() const;
  // Share of the allowance used, at most 1.0; 0.0 for a plan without allowance.
  double usagePercent() const;
  bool isTrafficExhausted() const { return usagePercent() >= 1.0; }
};

}  // namespace client
