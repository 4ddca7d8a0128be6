#pragma once
// The logic of the buy sheet's first step: the billing period, the coupon and the cost, then the
// order (through OrderPaymentSteps, which also runs the payment step).
//
// The coupon in force is always the one checked for the code now in the field: editing the field
// drops it (and its discount), the order sends exactly the checked code, and of several checks
// only the newest answer counts.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/controllers/purchase/order_payment.h"
#include "client/controllers/purchase/plan_periods.h"
#include "client/models/coupon_data.h"
#include "client/models/plan_data.h"
#include "client/services/app_toast.h"
#include "client/services/failure_text.h"
#include "client/services/translate.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

// The periods the sheet offers: outside reset mode every period of the plan card with a price of
// at least 1 fen; in reset mode only the traffic reset ("reset_price").
std::vector<PricedPeriod> buyablePeriods(const PlanData& plan, bool resetMode);

class BuySheetModel {
 public:
  // The order's outcomes show on `toasts`.
  BuySheetModel(PanelClient& panel, Translate translate, Toasts toasts, PlanData plan, int64_t priceFen,
                std::string periodKey, bool resetMode, UrlOpener* browser);
  BuySheetModel(const BuySheetModel&) = delete;
  BuySheetModel& operator=(const BuySheetModel&) = delete;

  // Redraws; also passed on to the payment steps.
  void setOnChanged(std::function<void()> onChanged);

  const PlanData plan;
  const bool resetMode;
  std::string periodKey;
  int64_t periodFen;
  std::string couponText;
  bool checkingCoupon = false;
  std::optional<CouponData> coupon;
  std::optional<FailureText> couponMessage;
  // The frame, the order and the payment step.
  const std::shared_ptr<OrderPaymentSteps> steps;

  std::vector<PricedPeriod> availablePeriods() const { return buyablePeriods(plan, resetMode); }
  int64_t discountFen() const;
  int64_t finalFen() const;

  void choosePeriod(const std::string& key, int64_t price);
  // Every change of the field's text.
  void setCouponText(std::string text);
  // The verify button and Enter in the field.
  void validateCoupon();
  async::Task<void> checkCoupon();
  // The body of "user/order/save".
  nlohmann::json orderBody() const;
  void submit();

  // Follows the scope of the sheet that shows it, so that its work (a coupon check, and through
  // the steps' scope, the order steps) ends when the sheet closes.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> checkIn(BuySheetModel* self, std::string code, uint64_t generation);
  void changed();

  PanelClient& _panel;
  Translate _translate;
  std::function<void()> _onChanged;
  // The code of the coupon in force, as it was checked.
  std::string _checkedCode;
  uint64_t _couponGeneration = 0;
  // Last, so that its coroutines stop before the members they use go.
  async::Scope _scope;
};

}  // namespace client
