/*
 * Turns typed text or a preset into an amount in whole yuan and submits it as a deposit order.
 * Text is filtered to digits before it is stored, the amount is parsed from that text on each use,
 * and the limits are checked before the body goes to the payment steps. Both submit forms share
 * that check; one starts the order and the other awaits it.
 */
#include "client/controllers/purchase/deposit_sheet_model.h"

#include <algorithm>

#include "client/controllers/account/panel_call.h"
#include "client/models/json_readers.h"
#include "client/services/singbox/text_forms.h"

namespace client {

DepositSheetModel::DepositSheetModel(PanelClient& panel, Translate translate, Toasts toasts, std::function<void()> onDone,
                                     UrlOpener* browser)
    : steps(OrderPaymentSteps::create(panel, translate, toasts, OrderPaymentSteps::topUp(), browser)),
      _translate(std::move(translate)),
      _toasts(toasts) {
  steps->afterCheckout = std::move(onDone);
  steps->scope().follow(_scope);
}

void DepositSheetModel::setOnChanged(std::function<void()> onChanged) {
  _onChanged = onChanged;
  steps->onChanged = std::move(onChanged);
}

void DepositSheetModel::changed() {
  notify(_onChanged);
}

std::string DepositSheetModel::acceptedText(std::string_view typed) {
  std::string kept;
  // Other characters are skipped rather than ending the scan, so "1a2.345" gives "1234".
  for (char c : typed) {
    if (c >= '0' && c <= '9' && kept.size() < maxDigits) kept += c;
  }
  return kept;
}

std::string DepositSheetModel::acceptedInsertion(std::string_view current, std::string_view typed) {
  const std::size_t held = acceptedText(current).size();
  std::string kept = acceptedText(typed);
  // With "12" held and "3456" typed, two places are left and "34" goes in. The inner min keeps the
  // unsigned subtraction from wrapping below zero.
  kept.resize(std::min(kept.size(), maxDigits - std::min(held, maxDigits)));
  return kept;
}

int64_t DepositSheetModel::yuanOf(std::string_view text) {
  std::string_view t = trimText(text);
  // Any number of 18 digits fits in int64_t, so longer texts are turned away before parsing.
  if (t.empty() || t.size() > 18) return 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
  }
  return json_read::parseInteger(t).value_or(0);
}

bool DepositSheetModel::canSubmit() const {
  const int64_t yuan = amount();
  return !steps->submitting && yuan >= minYuan && yuan <= maxYuan;
}

void DepositSheetModel::setAmountText(std::string_view typed) {
  amountText = acceptedText(typed);
  changed();
}

void DepositSheetModel::choosePreset(int64_t yuan) { setAmountText(std::to_string(yuan)); }

nlohmann::json DepositSheetModel::orderBody() const {
  // The amount goes out in fen: 50 yuan is sent as 5000.
  return {{"plan_id", 0}, {"period", "deposit"}, {"deposit_amount", amountFen()}};
}

bool DepositSheetModel::amountAllowed() {
  const int64_t yuan = amount();
  // An empty field reads as 0 and so gets the minimum message.
  if (yuan < minYuan) {
    _toasts.error(_translate("deposit.amount_min"));
    return false;
  }
  if (yuan > maxYuan) {
    _toasts.error(_translate("deposit.amount_max"));
    return false;
  }
  return true;
}

void DepositSheetModel::submit() {
  if (!amountAllowed()) return;
  steps->submit(orderBody());
}

async::Task<void> DepositSheetModel::submitOrder() {
  if (!amountAllowed()) co_return;
  co_await steps->submitOrder(orderBody());
}

}  // namespace client
