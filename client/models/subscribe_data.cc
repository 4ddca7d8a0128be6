#include "client/models/subscribe_data.h"

#include <cstdio>
#include <ctime>
#include <limits>

#include "client/models/json_readers.h"

namespace client {
namespace {

// Beyond this many days from 1970 no calendar date is given (the usual date-library limit).
constexpr int64_t kMaxSeconds = 100'000'000LL * 86'400LL;

}  // namespace

SubscribeData SubscribeData::fromJson(const nlohmann::json& json) {
  using json_read::asInt;
  using json_read::member;
  using json_read::textForm;
  SubscribeData data;
  data.planId = asInt(member(json, "plan_id"));
  data.token = textForm(member(json, "token"));
  // Panels mark a plan without an end (a long-term plan) with 0 or -1 as well as with null: such
  // a plan has no expiry, it did not run out in 1970.
  data.expiredAt = asInt(member(json, "expired_at"));
  if (data.expiredAt && *data.expiredAt <= 0) data.expiredAt.reset();
  using json_read::inRange;
  using json_read::kMaxTrafficBytes;
  data.u = inRange(asInt(member(json, "u")), 0, kMaxTrafficBytes).value_or(0);
  data.d = inRange(asInt(member(json, "d")), 0, kMaxTrafficBytes).value_or(0);
  data.transferEnable = inRange(asInt(member(json, "transfer_enable")), 0, kMaxTrafficBytes).value_or(0);
  data.email = textForm(member(json, "email"));
  data.uuid = textForm(member(json, "uuid"));
  if (const auto& plan = member(json, "plan"); plan.is_object()) data.plan = PlanData::fromJson(plan);
  data.subscribeUrl = textForm(member(json, "subscribe_url"));
  data.resetDay = inRange(asInt(member(json, "reset_day")), 0, json_read::kMaxResetDays);
  return data;
}

bool SubscribeData::isExpired(std::chrono::system_clock::time_point now) const {
  if (!expiredAt) return false;
  // Compare in microseconds so that "now" keeps its fraction of a second.
  const int64_t nowMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1'000'000;
  if (*expiredAt > limit) return false;
  if (*expiredAt < -limit) return true;
  return nowMicros > *expiredAt * 1'000'000;
}

std::optional<std::string> SubscribeData::expiredAtFormatted() const {
  if (!expiredAt || *expiredAt > kMaxSeconds || *expiredAt < -kMaxSeconds) return std::nullopt;
  const std::time_t when = static_cast<std::time_t>(*expiredAt);
  std::tm local{};
  if (!localtime_r(&when, &local)) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return std::string(buf);
}

double SubscribeData::usagePercent() const {
  if (transferEnable < 1) return 0.0;
  // Summed as reals: two counters near the 64-bit limit must not wrap.
  const double share = (static_cast<double>(u) + static_cast<double>(d)) /
                       static_cast<double>(transferEnable);
  return share > 1.0 ? 1.0 : share;
}

}  // namespace client
