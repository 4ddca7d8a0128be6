#pragma once
// The logic of the top-up sheet's first step: an amount in whole yuan, picked from the presets or
// typed, then a top-up order for it (through OrderPaymentSteps, which also runs the payment step).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/controllers/purchase/order_payment.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/async/scope.h"

namespace client {

class PanelClient;

class DepositSheetModel {
 public:
  static constexpr std::array<int64_t, 6> presets{10, 30, 50, 100, 200, 500};
  static constexpr int64_t minYuan = 1;
  static constexpr int64_t maxYuan = 1000;
  static constexpr std::size_t maxDigits = 4;

  // `onDone` runs after a successful checkout, once the sheet has closed.
  DepositSheetModel(PanelClient& panel, Translate translate, Toasts toasts, std::function<void()> onDone,
                    UrlOpener* browser);
  DepositSheetModel(const DepositSheetModel&) = delete;
  DepositSheetModel& operator=(const DepositSheetModel&) = delete;

  void setOnChanged(std::function<void()> onChanged);

  // The field's text: digits only, at most four of them.
  std::string amountText;
  const std::shared_ptr<OrderPaymentSteps> steps;

  // What the field keeps of a typed or pasted text.
  static std::string acceptedText(std::string_view typed);
  // What of `typed` goes into the field that holds `current`, wherever the cursor stands: its
  // digits, as many as there is room for. A fifth digit is refused, not pushed to the end.
  static std::string acceptedInsertion(std::string_view current, std::string_view typed);
  // The trimmed text as whole yuan; 0 when empty or no number.
  static int64_t yuanOf(std::string_view text);
  int64_t amount() const { return yuanOf(amountText); }
  int64_t amountFen() const { return amount() * 100; }
  bool canSubmit() const;

  void setAmountText(std::string_view typed);
  void choosePreset(int64_t yuan);
  nlohmann::json orderBody() const;
  // The submit button; checks the amount itself whatever the button allowed.
  void submit();
  async::Task<void> submitOrder();

  // Follows the scope of the sheet that shows it; the order steps follow it in turn.
  async::Scope& scope() { return _scope; }

 private:
  bool amountAllowed();
  void changed();

  Translate _translate;
  Toasts _toasts;
  std::function<void()> _onChanged;
  // Last: goes first.
  async::Scope _scope;
};

}  // namespace client
