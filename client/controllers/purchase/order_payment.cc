/*
 * Carries a purchase through its panel requests and turns the outcome into what the user sees.
 * submitIn() has createOrder() save and read the order, then loads the payment methods and moves
 * the sheet to step 1; payIn() needs the trade number and the selection this leaves behind. A
 * failed request or an unusable answer travels as an exception until async::attempt turns it into
 * an outcome. The order's creation, the checkout and its settling run in the scope of the panel's
 * purchases, so they do not depend on the sheet staying open.
 */
#include "client/controllers/purchase/order_payment.h"

#include <exception>
#include <limits>
#include <stdexcept>

#include "client/controllers/purchase/plan_periods.h"
#include "client/models/json_readers.h"
#include "client/services/app_logger.h"
#include "client/services/panel_client.h"
#include "client/services/url_opener.h"
#include "platform/async/attempt.h"
#include "platform/async/failure.h"
#include "platform/async/scope.h"

namespace client {
namespace {

// 0 and 0.0 count as zero; a text "0", false and null do not. So an order whose status is no
// number is not cancelled, and a checkout answer without a type is not taken for a QR code.
bool isJsonNumberZero(const nlohmann::json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return value.get<int64_t>() == 0;
  return value.is_number_float() && value.get<double>() == 0.0;
}

async::Task<void> cancelEachPending(PanelClient* panel) {
  http::Response listed = co_await panel->api().get("user/order/fetch");
  std::optional<nlohmann::json> orders = extractData(listed);
  if (!orders || !orders->is_array()) co_return;
  for (const auto& item : *orders) {
    if (!item.is_object() || !isJsonNumberZero(json_read::member(item, "status"))) continue;
    std::string tradeNo = json_read::textForm(json_read::member(item, "trade_no"));
    // Without a number the request could not name an order, so the entry is passed over and the
    // walk goes on.
    if (tradeNo.empty()) continue;
    nlohmann::json body = {{"trade_no", tradeNo}};
    co_await panel->api().post("user/order/cancel", std::move(body));
  }
}

}  // namespace

async::Task<void> cancelPendingOrders(PanelClient& panel) {
  // A failed cancellation only means the panel may refuse the new order; that says why.
  (void)co_await async::attempt(cancelEachPending(&panel));
}

async::Task<std::string> saveOrder(PanelClient& panel, nlohmann::json body) {
  http::Response saved = co_await panel.api().post("user/order/save", std::move(body));
  std::optional<nlohmann::json> payload = extractData(saved);
  // The detail request needs this number, so an answer without it has to fail here even though the
  // request itself went through.
  if (!payload || !payload->is_string()) throw std::runtime_error("order save answered no trade number");
  co_return payload->get<std::string>();
}

async::Task<OrderDetail> fetchOrderDetail(PanelClient& panel, std::string tradeNo) {
  Query query{{"trade_no", std::move(tradeNo)}};
  http::Response answer = co_await panel.api().get("user/order/detail", std::move(query));
  std::optional<nlohmann::json> payload = extractData(answer);
  if (!payload || !payload->is_object()) throw std::runtime_error("order detail is no object");
  co_return OrderDetail::fromJson(*payload);
}

// Entries that are no objects are dropped, but an exception from fromJson() is not caught and
// fails the whole list; submitIn() then reports a failed order creation and does not move to step
// 1.
std::vector<PaymentData> readPaymentMethods(const std::optional<nlohmann::json>& payload) {
  std::vector<PaymentData> methods;
  if (!payload || payload->is_null()) return methods;
  if (!payload->is_array()) throw std::runtime_error("payment methods are no list");
  for (const auto& item : *payload) {
    if (item.is_object()) methods.push_back(PaymentData::fromJson(item));
  }
  return methods;
}

async::Task<std::vector<PaymentData>> fetchPaymentMethods(PanelClient& panel, bool logAnswer) {
  http::Response answer = co_await panel.api().get("user/order/getPaymentMethod");
  std::optional<nlohmann::json> payload = extractData(answer);
  // By default dump() throws on text that is not valid UTF-8. Replacing the bad bytes keeps a log
  // line from failing the whole request.
  if (logAnswer) appLogger.i("Fetched payment methods: " + (payload ? payload->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "null"));
  co_return readPaymentMethods(payload);
}

CheckoutAnswer readCheckoutAnswer(const nlohmann::json& body) {
  nlohmann::json type = json_read::member(body, "type");
  nlohmann::json data = json_read::member(body, "data");
  // An envelope around the pair ({"data": {"type", "data"}}) reads the same.
  if (data.is_object() && data.contains("type")) {
    type = json_read::member(data, "type");
    // Copied out first, since the value read lives inside `data`, which the next line overwrites;
    // `type` is taken before that for the same reason.
    nlohmann::json inner = json_read::member(data, "data");
    data = std::move(inner);
  }
  CheckoutAnswer answer;
  // Tested before the text, because a QR payload may itself begin with "http" and would then be
  // taken for a link. With type 1 such a text is checked as a link, with type 0 it gives qrCode.
  if (type.is_number() && isJsonNumberZero(type)) {
    answer.kind = CheckoutAnswer::Kind::qrCode;
  } else if (data.is_boolean()) {
    answer.kind = data.get<bool>() ? CheckoutAnswer::Kind::paid : CheckoutAnswer::Kind::declined;
  } else if (data.is_string() && data.get_ref<const std::string&>().starts_with("http")) {
    answer.link = data.get<std::string>();
    answer.kind = isWebLink(answer.link) ? CheckoutAnswer::Kind::link : CheckoutAnswer::Kind::badLink;
    // Leaves `link` filled only for Kind::link, so no caller can open an address that failed the
    // check.
    if (answer.kind == CheckoutAnswer::Kind::badLink) answer.link.clear();
  }
  return answer;
}

async::Task<CheckoutAnswer> checkoutOrder(PanelClient& panel, std::string tradeNo, int64_t methodId) {
  nlohmann::json body = {{"trade_no", std::move(tradeNo)}, {"method", methodId}};
  http::Response answer = co_await panel.api().post("user/order/checkout", std::move(body));
  // Reads the whole body instead of extractData(), because "type" may stand beside "data" and is
  // needed to tell a QR payload from a link.
  co_return readCheckoutAnswer(answer.body);
}

async::Task<void> settleCheckout(PanelClient& panel, CheckoutAnswer answer, Translate translate, Toasts toasts,
                                 UrlOpener* browser) {
  switch (answer.kind) {
    case CheckoutAnswer::Kind::link:
      co_await openUrl(browser, answer.link);
      break;
    case CheckoutAnswer::Kind::paid:
      panel.purchases().noteOrderCompleted();
      toasts.success(translate("purchase.pay_success"));
      break;
    case CheckoutAnswer::Kind::badLink:
      // Thrown so that a bad link ends like a failed checkout: the order page's payIn() and
      // settleAfterSheet() both catch it and show an error toast.
      throw std::runtime_error("payment link is no web address");
    case CheckoutAnswer::Kind::qrCode:
      toasts.info(translate("purchase.pay_qr_pending"));
      break;
    case CheckoutAnswer::Kind::declined:
      toasts.info(translate("purchase.pay_declined"));
      break;
    case CheckoutAnswer::Kind::unsettled:
      toasts.info(translate("purchase.pay_unconfirmed"));
      break;
  }
}

int64_t saturatingSum(int64_t a, int64_t b) {
  int64_t sum = 0;
  // The builtin returns true on overflow, which takes two operands of the same sign, so the sign
  // of b alone tells which end was passed: the maximum plus 1 stays at the maximum, the minimum
  // plus -1 at the minimum.
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t handlingFeeOf(const std::vector<PaymentData>& methods, std::optional<int64_t> methodId, int64_t amount) {
  if (!methodId) return 0;
  for (const auto& method : methods) {
    if (method.id == *methodId) return method.totalFee(amount);
  }
  return 0;
}

std::string deductionText(int64_t fen) { return "\u2212 " + formatPriceCny(fen); }
std::string additionText(int64_t fen) { return "+ " + formatPriceCny(fen); }

// ---- OrderPaymentSteps ----

OrderPaymentSteps::OrderPaymentSteps(PanelClient& panel, Translate translate, Toasts toasts, Kind kind,
                                     UrlOpener* browser)
    : _panel(panel), _translate(std::move(translate)), _toasts(toasts), _kind(std::move(kind)), _browser(browser) {}

std::shared_ptr<OrderPaymentSteps> OrderPaymentSteps::create(PanelClient& panel, Translate translate, Toasts toasts,
                                                             Kind kind, UrlOpener* browser) {
  // std::make_shared cannot reach the private constructor, hence the plain new.
  return std::shared_ptr<OrderPaymentSteps>(
      new OrderPaymentSteps(panel, std::move(translate), toasts, std::move(kind), browser));
}

// The pointer leads into `paymentMethods` and is good only until submitIn() replaces that list.
// Null when nothing is selected or the id is not in the list.
const PaymentData* OrderPaymentSteps::selectedPayment() const {
  if (!selectedMethodId) return nullptr;
  for (const auto& method : paymentMethods) {
    if (method.id == *selectedMethodId) return &method;
  }
  return nullptr;
}

int64_t OrderPaymentSteps::orderTotal() const { return order ? order->totalAmount.value_or(0) : 0; }

int64_t OrderPaymentSteps::feeAmount() const { return handlingFeeOf(paymentMethods, selectedMethodId, orderTotal()); }

void OrderPaymentSteps::selectMethod(int64_t id) {
  selectedMethodId = id;
  changed();
}

void OrderPaymentSteps::changed() {
  if (!onChanged) return;
  // The listener may replace or clear `onChanged` while it runs; calling a copy keeps the running
  // function alive until it returns.
  auto copy = onChanged;
  copy();
}

void OrderPaymentSteps::submit(nlohmann::json body) {
  if (submitting) return;
  _scope.spawn(submitIn(this, std::move(body)), "order creation");
}

void OrderPaymentSteps::pay() {
  if (!canPay()) return;
  _scope.spawn(payIn(this), "checkout");
}

async::Task<void> OrderPaymentSteps::submitOrder(nlohmann::json body) { return submitIn(this, std::move(body)); }

async::Task<void> OrderPaymentSteps::payOrder() { return payIn(this); }

namespace {

struct CreatedOrder {
  std::string tradeNo;
  OrderDetail detail;
};

// The order of the steps matters: a pending order may make the panel refuse the new one, and the
// detail can only be asked for with the number the save returned. If the detail fails, the task
// fails although the order is already saved.
async::Task<CreatedOrder> createOrder(PanelClient* panel, nlohmann::json body) {
  co_await cancelPendingOrders(*panel);
  CreatedOrder created;
  created.tradeNo = co_await saveOrder(*panel, std::move(body));
  created.detail = co_await fetchOrderDetail(*panel, created.tradeNo);
  co_return created;
}

// The order once created, and the ways it may be paid.
struct OrderToPay {
  CreatedOrder created;
  std::vector<PaymentData> methods;
};

// Waits for the creation, which runs elsewhere, and adds the methods, so submitIn() gets one
// outcome for both and fills the sheet's state with both or with nothing.
async::Task<OrderToPay> orderToPay(PanelClient* panel, async::Shared<CreatedOrder> creating, bool logPaymentMethods) {
  OrderToPay out;
  out.created = co_await creating;
  out.methods = co_await fetchPaymentMethods(*panel, logPaymentMethods);
  co_return out;
}

// Takes no pointer to the steps, since the sheet has been told to close by now. Failures are
// caught here because nothing waits for the spawned task and could report them.
async::Task<void> settleAfterSheet(PanelClient* panel, CheckoutAnswer answer, Translate translate, Toasts toasts,
                                   UrlOpener* browser) {
  async::Outcome<void> settled = co_await async::attempt(settleCheckout(*panel, answer, translate, toasts, browser));
  // The order is still pending, so it can be paid from the order list.
  if (!settled) toasts.error(panel->extractErrorMessage(settled.failure(), translate("purchase.pay_failed")));
}

}  // namespace

async::Task<void> OrderPaymentSteps::submitIn(OrderPaymentSteps* self, nlohmann::json body) {
  if (self->submitting) co_return;
  self->submitting = true;
  self->changed();
  // Once asked for, the order is saved and read even if the sheet closes meanwhile: that runs in
  // the flow's scope. The payment methods and everything after are the sheet's.
  async::Shared<CreatedOrder> creating = self->_panel.purchases().scope().start(createOrder(&self->_panel, std::move(body)));
  auto toPay =
      co_await async::attempt(orderToPay(&self->_panel, std::move(creating), self->_kind.logPaymentMethods));
  self->submitting = false;
  if (!toPay) {
    self->changed();
    self->_toasts.error(self->_panel.extractErrorMessage(toPay.failure(), self->_translate("purchase.order_failed")));
    appLogger.e(self->_kind.failureLogPrefix + toPay.describe());
    co_return;
  }
  self->tradeNo = std::move(toPay->created.tradeNo);
  self->order = std::move(toPay->created.detail);
  self->paymentMethods = std::move(toPay->methods);
  // A selection from an earlier order is dropped, and the first method becomes the default. With
  // an empty list nothing is selected, so canPay() stays false. The step moves last, before
  // changed(), so a listener that sees step 1 also finds the order and its methods.
  self->selectedMethodId.reset();
  if (!self->paymentMethods.empty()) self->selectedMethodId = self->paymentMethods.front().id;
  self->step = 1;
  self->changed();
}

async::Task<void> OrderPaymentSteps::payIn(OrderPaymentSteps* self) {
  if (!self->selectedMethodId || !self->tradeNo || self->paying) co_return;
  self->paying = true;
  self->changed();
  // The checkout is answered even if the sheet closes meanwhile; nothing follows it then.
  async::Shared<CheckoutAnswer> checkingOut =
      self->_panel.purchases().scope().start(checkoutOrder(self->_panel, *self->tradeNo, *self->selectedMethodId));
  auto answer = co_await async::attempt(checkingOut.join());
  const Translate translate = self->_translate;
  // Only a failure clears `paying`, so the user can try again. After an answer it stays set, and a
  // second checkout cannot start while the sheet closes.
  if (!answer) {
    self->paying = false;
    self->changed();
    self->_toasts.error(self->_panel.extractErrorMessage(answer.failure(), translate("purchase.pay_failed")));
    co_return;
  }
  auto close = self->closeSheet;
  auto done = self->afterCheckout;
  // The sheet goes now, and with it this scope (nothing here waits again); what follows belongs
  // to the order, in the flow's scope.
  if (close) close();
  if (done) done();
  self->_panel.purchases().scope().spawn(
      settleAfterSheet(&self->_panel, *answer, translate, self->_toasts, self->_browser), "checkout settlement");
}

}  // namespace client
