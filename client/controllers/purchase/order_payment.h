#pragma once
// Creating an order and paying it, as the buy sheet and the top-up sheet do it (and the order
// detail page's checkout): every pending order of the user is cancelled first, then the new
// order is saved, its amounts read and the payment methods loaded; the checkout hands a payment
// link to the browser.
//
// What counts as paid: a checkout answer of true, or a link that was opened. Panels also answer
// {type, data} where type 0 carries a QR payload and data false is a declined charge; those (and
// any other answer) leave the order pending, and the user is pointed at the order list. A link is
// opened only when it is an absolute http(s) URL.
//
// OrderPaymentSteps is the state both sheets share. Its scope follows the sheet's model, so that
// what a step does for the sheet stops when the sheet closes; the requests themselves (the
// cancellations, the save and the detail, a checkout) run in the purchase flow's scope and go on
// to their end (an order being saved is still saved), while nothing follows them for the sheet.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/models/order_detail.h"
#include "client/models/payment_data.h"
#include "client/services/app_toast.h"
#include "client/services/observable.h"
#include "client/services/translate.h"
#include "client/services/url_opener.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/http/request.h"

namespace client {

class PanelClient;

// ---- the requests, usable on their own; each goes through the panel client given ----

// Cancels every order of "user/order/fetch" whose status is the number 0, one after the other.
// Never fails: the first failure ends the walk and the orders after it stay pending.
async::Task<void> cancelPendingOrders(PanelClient& panel);
// POST "user/order/save"; the new order's trade number. Fails when the answer is no text.
async::Task<std::string> saveOrder(PanelClient& panel, nlohmann::json body);
// GET "user/order/detail" with the trade number as a query parameter. Fails when no object.
async::Task<OrderDetail> fetchOrderDetail(PanelClient& panel, std::string tradeNo);
// GET "user/order/getPaymentMethod": none counts as empty, any other non-list fails, as does a
// method whose id is no integer. `logAnswer` writes the payload to the log first.
async::Task<std::vector<PaymentData>> fetchPaymentMethods(PanelClient& panel, bool logAnswer);
std::vector<PaymentData> readPaymentMethods(const std::optional<nlohmann::json>& payload);

struct CheckoutAnswer {
  enum class Kind {
    paid,       // true: settled from the balance
    link,       // an absolute http(s) payment page, in `link`
    badLink,    // a text beginning with "http" that is no such URL
    qrCode,     // type 0: a payload to show as a QR code, which the client cannot do
    declined,   // data false: the charge was refused
    unsettled,  // anything else (another scheme, a number, an object, none)
  };
  Kind kind = Kind::unsettled;
  std::string link;

  bool operator==(const CheckoutAnswer&) const = default;
};

// Reads a checkout answer's body (the "data" member and, when the panel sends it, "type").
CheckoutAnswer readCheckoutAnswer(const nlohmann::json& body);
// POST "user/order/checkout" with {"trade_no", "method"}.
async::Task<CheckoutAnswer> checkoutOrder(PanelClient& panel, std::string tradeNo, int64_t methodId);
// What the user is shown for an answer: the link handed to the browser, the paid toast, or an
// info toast that the order waits in the order list, on `toasts`. Fails for a bad link or a
// refusing opener. A paid order counts as completed in `panel`'s purchases.
async::Task<void> settleCheckout(PanelClient& panel, CheckoutAnswer answer, Translate translate, Toasts toasts,
                                 UrlOpener* browser);

// A sum of two amounts in fen, held at the ends of the range instead of wrapping.
int64_t saturatingSum(int64_t a, int64_t b);
// The handling fee in fen of the method with that id on the amount; 0 without such a method.
int64_t handlingFeeOf(const std::vector<PaymentData>& methods, std::optional<int64_t> methodId, int64_t amount);
// Cost-row texts: "− ¥5" for an amount taken off (U+2212), "+ ¥10" for one added.
std::string deductionText(int64_t fen);
std::string additionText(int64_t fen);

// ---- the steps of a sheet ----

class OrderPaymentSteps : public std::enable_shared_from_this<OrderPaymentSteps> {
 public:
  struct Kind {
    // The start of the error log line of a failed order creation.
    std::string failureLogPrefix;
    // Whether the payment-method answer is written to the log.
    bool logPaymentMethods = false;
  };
  static Kind buying() { return {"order creation failed: ", true}; }
  static Kind topUp() { return {"deposit creation failed: ", false}; }

  // A payment link goes to `browser`; outcomes show on `toasts`.
  static std::shared_ptr<OrderPaymentSteps> create(PanelClient& panel, Translate translate, Toasts toasts, Kind kind,
                                                   UrlOpener* browser);

  // The sheet's hooks; none runs once the sheet has closed.
  std::function<void()> onChanged;
  // Closes the sheet after a checkout answered (the pay step's first move).
  std::function<void()> closeSheet;
  // Runs after that close, before the link opens or the paid toast shows (the top-up's onDone).
  std::function<void()> afterCheckout;

  int step = 0;  // 0 the sheet's first step, 1 the payment step; never back
  bool submitting = false;
  bool paying = false;
  std::optional<std::string> tradeNo;
  std::optional<OrderDetail> order;
  std::vector<PaymentData> paymentMethods;
  std::optional<int64_t> selectedMethodId;

  const PaymentData* selectedPayment() const;
  int64_t orderTotal() const;
  int64_t feeAmount() const;
  int64_t payAmount() const { return saturatingSum(orderTotal(), feeAmount()); }
  bool canPay() const { return selectedMethodId.has_value() && !paying; }
  void selectMethod(int64_t id);

  // The buttons: start at once, in the steps' scope.
  void submit(nlohmann::json body);
  void pay();
  // The operations themselves, for callers that wait.
  async::Task<void> submitOrder(nlohmann::json body);
  async::Task<void> payOrder();

  // The sheet's model has it follow its own scope: the steps end with the sheet.
  async::Scope& scope() { return _scope; }

 private:
  OrderPaymentSteps(PanelClient& panel, Translate translate, Toasts toasts, Kind kind, UrlOpener* browser);
  static async::Task<void> submitIn(OrderPaymentSteps* self, nlohmann::json body);
  static async::Task<void> payIn(OrderPaymentSteps* self);
  void changed();

  PanelClient& _panel;
  Translate _translate;
  Toasts _toasts;
  Kind _kind;
  UrlOpener* _browser;
  // Last: its coroutines go before the fields they use.
  async::Scope _scope;
};

}  // namespace client
