/*
 * Turns the home state into what the subscription card shows, and picks the page layout from its
 * size. The model is filled in one pass: loading, a load error and a missing plan each return
 * early, so the rest can rely on a subscription with a plan id. Badge, usage and expiry are then
 * derived from that one subscription, with the tone and due rules kept as separate functions of
 * their inputs.
 */
#include "client/controllers/home/subscribe_card_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "client/models/format_traffic.h"
#include "platform/l10n/l10n.h"

namespace client {
namespace {

constexpr std::int64_t kDay = 86400;

std::int64_t unixSeconds(SubscribeCardModel::Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

// The day in the device's time zone, or an empty string when the time cannot be converted.
std::string localDate(std::int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&when, &local)) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return buf;
}

}  // namespace

CardTone SubscribeCardModel::usageToneFor(double used) {
  if (used > 0.9) return CardTone::error;
  if (used > 0.7) return CardTone::orange;
  return CardTone::primary;
}

CardTone SubscribeCardModel::daysToneFor(std::int64_t days) {
  if (days <= 7) return CardTone::error;
  if (days <= 30) return CardTone::orange;
  return CardTone::primary;
}

// Rounds half up to a whole percent: 0.954 gives 95.9 before the floor, so "95%".
std::string SubscribeCardModel::percentFor(double used) {
  return std::to_string(static_cast<long long>(std::floor(used * 100 + 0.5))) + "%";
}

bool SubscribeCardModel::renewDue(const SubscribeData& s, Clock::time_point now) {
  if (!s.expiredAt || s.isExpired(now) || !s.plan || s.plan->renew != 1) return false;
  // Whole hours, rounded down: 23 h 59 min left counts as 23 and is due, exactly 24 h is not.
  const std::int64_t hours = (*s.expiredAt - unixSeconds(now)) / 3600;
  return hours < 24;
}

bool SubscribeCardModel::resetDue(const SubscribeData& s) {
  return s.usagePercent() >= 0.95 && s.plan && s.plan->resetPrice.value_or(0) > 0;
}

SubscribeCardModel SubscribeCardModel::from(const HomePageState& state, const Translate& translate,
                                            Clock::time_point now) {
  SubscribeCardModel m;
  // Loading comes before an error, and an error before any subscription still held.
  if (state.loading) return m;
  if (state.loadError) {
    m.variant = Variant::error;
    m.errorText = *state.loadError;
    return m;
  }
  if (!state.subscribeData || !state.subscribeData->planId) {
    m.variant = Variant::noPlan;
    return m;
  }
  const SubscribeData& s = *state.subscribeData;
  m.variant = Variant::plan;
  m.planName = s.plan ? s.plan->name : translate("home.unknown_plan");
  const bool expired = s.isExpired(now);
  if (!s.expiredAt) {
    m.badgeKey = "purchase.traffic_pack";
    m.badgeTone = CardTone::primary;
  } else if (expired) {
    m.badgeKey = "traffic.expired";
    m.badgeTone = CardTone::error;
  } else {
    m.badgeKey = "home.active";
    m.badgeTone = CardTone::green;
  }
  // Only this fraction is clamped; tone and text take the raw ratio, so 1.2 gives 1.0 here but
  // "120%".
  m.used = std::clamp(s.usagePercent(), 0.0, 1.0);
  m.usageTone = usageToneFor(s.usagePercent());
  m.percentText = percentFor(s.usagePercent());
  m.percentNumber = m.percentText.substr(0, m.percentText.size() - 1);
  m.trafficLine = formatTrafficSum(s.u, s.d) + " / " + formatTraffic(s.transferEnable);

  const std::string formatted = s.expiredAtFormatted().value_or("");
  if (!s.expiredAt) {
    m.expiryLine = translate("home.unlimited");
    m.tabletExpiryLine = m.expiryLine;
  } else {
    const char* key = expired ? "home.expired_date" : "home.expire_date";
    m.expiryLine = l10n::tr(key, {formatted});
    m.expiryDate = localDate(*s.expiredAt);
    m.tabletExpiryLine = l10n::tr(key, {m.expiryDate});
    // Rounded down, so 7 days 23 hours is 7 and already urgent. Stays unset for an expired plan,
    // which is why the urgency test below checks expiry separately.
    if (!expired) m.daysLeft = (*s.expiredAt - unixSeconds(now)) / kDay;
  }
  if (s.resetDay) {
    m.resetLine = l10n::tr("traffic.reset_in_days", {std::to_string(*s.resetDay)});
    // Added after the tablet line was set, so that one goes without the reset text.
    m.expiryLine += " · " + m.resetLine;
  }
  m.expiryUrgent = expired || (m.daysLeft && *m.daysLeft <= 7);
  if (m.daysLeft) m.daysTone = daysToneFor(*m.daysLeft);
  m.showReset = resetDue(s);
  m.showRenew = renewDue(s, now);
  return m;
}

// A square counts as portrait. In landscape the height decides: 1000 by 600 is a tablet, 900 by
// 400 a phone.
HomeLayout chooseHomeLayout(double width, double height) {
  if (width <= height) return HomeLayout::portrait;
  return std::min(width, height) >= 600 ? HomeLayout::landscapeTablet : HomeLayout::landscapePhone;
}

}  // namespace client
