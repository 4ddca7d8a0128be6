#pragma once
// What the subscription cards show, derived from the home state: which variant, the plan's
// badge, the usage and days colours, the traffic and expiry lines, and which of the reset and
// renew buttons apply. The phone card and the tablet cards read the same values.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "client/controllers/home/home_page_state.h"
#include "client/controllers/purchase/plan_periods.h"
#include "client/services/translate.h"

namespace client {

// Colours by meaning; the view maps them onto the scheme.
enum class CardTone { primary, green, orange, error };

enum class HomeLayout { portrait, landscapePhone, landscapeTablet };

struct SubscribeCardModel {
  enum class Variant { loading, error, noPlan, plan };
  using Clock = std::chrono::system_clock;

  Variant variant = Variant::loading;
  std::string errorText;
  std::string planName;
  std::string badgeKey;
  CardTone badgeTone = CardTone::primary;
  double used = 0;  // share of the allowance, 0..1
  CardTone usageTone = CardTone::primary;
  std::string percentText;  // "42%"
  std::string percentNumber;  // "42"
  std::string trafficLine;  // "1.2 GB / 100 GB"
  std::string expiryLine;
  bool showReset = false;
  bool showRenew = false;
  // Tablet cards.
  std::optional<std::int64_t> daysLeft;
  bool expiryUrgent = false;
  CardTone daysTone = CardTone::primary;
  std::string expiryDate;  // "2026-01-31", local
  // The tablet's expiry line names the date alone; the reset days go on a line of their own.
  std::string tabletExpiryLine;
  std::string resetLine;

  static SubscribeCardModel from(const HomePageState& state, const Translate& translate, Clock::time_point now);

  static CardTone usageToneFor(double used);
  static CardTone daysToneFor(std::int64_t days);
  // The whole percentage, halves up.
  static std::string percentFor(double used);
  // The renew button's purchase: the cheapest period of the plan, when any.
  static std::optional<PricedPeriod> renewal(const SubscribeData& subscribe) {
    return subscribe.plan ? cheapestPeriod(*subscribe.plan) : std::nullopt;
  }
  // The last day before the expiry, counted in whole hours, of a plan that may be renewed.
  static bool renewDue(const SubscribeData& subscribe, Clock::time_point now);
  static bool resetDue(const SubscribeData& subscribe);
};

// The home page's layout for a window: portrait unless wider than tall; a landscape window with
// a shortest side of 600 or more is a tablet.
HomeLayout chooseHomeLayout(double width, double height);

}  // namespace client
