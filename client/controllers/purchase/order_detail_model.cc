/*
 * Loads an order and its payment methods side by side, keeps the order as raw JSON and derives the
 * rows and amounts from it on each call. loadIn() fills both: opening, refreshing, a poll that saw
 * a change and a paid checkout all go through it, and it starts the timer again while the order is
 * pending. The paying and cancelling flags are set before the first wait, so a second call
 * meanwhile ends at once.
 */
#include "client/controllers/purchase/order_detail_model.h"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "client/controllers/account/panel_call.h"
#include "client/controllers/purchase/order_payment.h"
#include "client/models/format_money.h"
#include "client/models/json_readers.h"
#include "client/services/app_logger.h"
#include "client/services/panel_client.h"
#include "platform/async/attempt.h"
#include "platform/async/when_all.h"

namespace client {
namespace {

constexpr std::chrono::milliseconds kOrderPollPeriod{5000};

// An answer that is no list gives no methods here, where readPaymentMethods() throws, so the
// order's page still opens. Only ModelTypeError is caught per entry.
std::vector<PaymentData> methodsOf(const std::optional<nlohmann::json>& data) {
  std::vector<PaymentData> out;
  if (!data || !data->is_array()) return out;
  for (const auto& item : *data) {
    if (!item.is_object()) continue;
    // A method the client cannot pay with (an id that is no integer) is left out; the order
    // itself still shows.
    try {
      out.push_back(PaymentData::fromJson(item));
    } catch (const json_read::ModelTypeError& e) {
      appLogger.w(std::string("[Orders] payment method skipped: ") + e.what());
    }
  }
  return out;
}

// The link goes to the browser, or the toast says paid or still pending.
async::Task<CheckoutAnswer> checkOutAndSettle(PanelClient* panel, std::string tradeNo, int64_t methodId,
                                              Translate translate, Toasts toasts, UrlOpener* browser) {
  CheckoutAnswer answer = co_await checkoutOrder(*panel, std::move(tradeNo), methodId);
  // Takes a copy, so the caller still gets the answer. A bad link throws here and reaches payIn()
  // as a failure, although the panel did answer.
  co_await settleCheckout(*panel, answer, std::move(translate), toasts, browser);
  co_return answer;
}

}  // namespace

OrderDetailModel::OrderDetailModel(PanelClient& panel, Translate translate, Toasts toasts, std::string tradeNo,
                                   Done closePage, Copy copy, UrlOpener* browser)
    : tradeNo(std::move(tradeNo)),
      _panel(panel),
      _browser(browser),
      _translate(std::move(translate)),
      _toasts(toasts),
      _closePage(std::move(closePage)),
      _copy(std::move(copy)) {}

void OrderDetailModel::changed() { notify(_onChanged); }

// Without an order the reference goes to a static null, so callers can test its type directly. Do
// not keep it across a load, which replaces the JSON it may point into.
const nlohmann::json& OrderDetailModel::field(const char* key) const {
  static const nlohmann::json none;
  return order ? json_read::member(*order, key) : none;
}

// The 0 given without an order is also the pending status, so a test for pending must check
// `order` too, as isPending() does.
int64_t OrderDetailModel::status() const { return order ? order_read::status(*order) : 0; }

bool OrderDetailModel::isDeposit() const { return order && order_read::text(*order, "period") == "deposit"; }

int64_t OrderDetailModel::totalAmount() const { return order ? order_read::amount(*order, "total_amount") : 0; }

// A total of 0 asks for no fee, whatever the method would charge, so an order covered in full has
// a payTotal() of 0 and showsMethods() hides the list.
int64_t OrderDetailModel::calcFee() const {
  const int64_t total = totalAmount();
  return total > 0 ? handlingFeeOf(paymentMethods, selectedMethodId, total) : 0;
}

int64_t OrderDetailModel::payTotal() const { return saturatingSum(totalAmount(), calcFee()); }

bool OrderDetailModel::showsMethods() const {
  return isPending() && !paymentMethods.empty() && payTotal() > 0;
}

std::vector<OrderRow> OrderDetailModel::planRows() const {
  std::vector<OrderRow> rows;
  if (!order) return rows;
  const auto& plan = field("plan");
  if (isDeposit()) {
    rows.push_back({"purchase.plan_info", _translate("deposit.title")});
    rows.push_back({"purchase.billing_period", _translate("deposit.title")});
    return rows;
  }
  rows.push_back({"purchase.plan_info", plan.is_object() ? order_read::text(plan, "name") : ""});
  rows.push_back({"purchase.billing_period", periodLabel(order_read::text(*order, "period"), _translate)});
  const auto& traffic = json_read::member(plan, "transfer_enable");
  if (traffic.is_number() && traffic.get<double>() > 0) {
    rows.push_back({"traffic.remaining", json_read::textForm(traffic) + " GB"});
  }
  return rows;
}

std::vector<OrderRow> OrderDetailModel::orderRows() const {
  std::vector<OrderRow> rows;
  if (!order) return rows;
  const nlohmann::json& o = *order;
  rows.push_back({"orders.order_no", order_read::text(o, "trade_no"), true});
  rows.push_back({"orders.order_detail", localTime(order_read::time(o, "created_at"))});
  // Optional amounts appear only above 0: a discount of 500 fen gives a row with "-" before the
  // formatted amount, a discount of 0 gives none.
  auto whenPositive = [&](const char* label, int64_t fen, const char* sign = "") {
    if (fen > 0) rows.push_back({label, sign + formatYuan(fen)});
  };
  if (isDeposit()) {
    rows.push_back({"deposit.bonus_amount", formatYuan(order_read::amount(o, "bounus"))});
    rows.push_back({"deposit.actual_received", formatYuan(order_read::amount(o, "get_amount"))});
  } else {
    // The order's period text is itself the plan's key for the price, so a plan with no number
    // under it gets no amount row. Where truncateReal() gives nothing, the row shows 0.
    const auto& price = json_read::member(field("plan"), order_read::text(o, "period").c_str());
    if (price.is_number()) {
      rows.push_back({"purchase.plan_amount", formatYuan(json_read::truncateReal(price.get<double>()).value_or(0))});
    }
    whenPositive("purchase.discount", order_read::amount(o, "discount_amount"), "-");
  }
  whenPositive("purchase.balance_deduct", order_read::amount(o, "balance_amount"));
  whenPositive("purchase.plan_balance_deduct", order_read::amount(o, "surplus_amount"));
  whenPositive("purchase.refund_amount", order_read::amount(o, "refund_amount"));
  whenPositive("purchase.fee", calcFee());
  rows.push_back({"purchase.order_amount", formatYuan(totalAmount())});
  return rows;
}

void OrderDetailModel::open() { _scope.spawn(loadIn(this), "order detail"); }

async::Task<void> OrderDetailModel::load() {
  // loadIn() ends normally even when a request failed and leaves the failure in `error`, so the
  // wait alone tells nothing; the check after it turns that state back into an exception.
  async::Shared<void> running = _scope.start(loadIn(this));
  co_await running;
  if (error) throw std::runtime_error("order not loaded");
}

async::Task<void> OrderDetailModel::loadIn(OrderDetailModel* self) {
  self->loading = true;
  self->error.reset();
  self->changed();
  Query byTradeNo{{"trade_no", self->tradeNo}};
  std::vector<async::Task<http::Response>> both;
  both.push_back(self->_panel.api().get("user/order/detail", std::move(byTradeNo)));
  both.push_back(self->_panel.api().get("user/order/getPaymentMethod"));
  auto loaded = co_await async::attempt(async::whenAll(std::move(both)));
  if (!loaded) {
    // A poll that was running keeps running: a later status change still reloads.
    self->error = FailureText(self->_panel, loaded.failure(), self->_translate, "common.load_failed");
    self->loading = false;
    self->changed();
    co_return;
  }
  std::vector<http::Response>& answers = *loaded;
  auto detail = extractData(answers[0]);
  // Read before `order` is replaced, since only a change counts: pending and then status 3 reports
  // a completed order, while a page opened on an order already at 3 had no earlier one and reports
  // nothing.
  const bool wasPending = self->order && self->isPending();
  self->order = detail && detail->is_object() ? std::move(detail) : std::nullopt;
  // Paid while the page watched it (processing, completed or credited, not cancelled): the
  // balance and the plan have changed.
  constexpr int64_t cancelled = 2;
  if (wasPending && self->order && !self->isPending() && self->status() != cancelled) self->_panel.purchases().noteOrderCompleted();
  self->paymentMethods = methodsOf(extractData(answers[1]));
  if (!self->paymentMethods.empty() && !self->selectedMethodId) {
    self->selectedMethodId = self->paymentMethods.front().id;
  }
  self->loading = false;
  self->changed();
  if (self->order) self->startPolling();
}

// Runs after each load that gave an order. Dropping the old timer first keeps it to one at a time
// and ends polling once the order is no longer pending.
void OrderDetailModel::startPolling() {
  _pollTimer.reset();
  if (!isPending()) return;
  // Ticks do not wait for each other: each check runs on its own.
  _pollTimer.emplace(async::Timer::periodic(kOrderPollPeriod, [this] { _scope.spawn(pollIn(this), "order poll"); }));
}

async::Task<void> OrderDetailModel::pollIn(OrderDetailModel* self) {
  Query byTradeNo{{"trade_no", self->tradeNo}};
  async::Task<http::Response> asking = self->_panel.api().get("user/order/check", std::move(byTradeNo));
  auto got = co_await async::attempt(std::move(asking));
  // A failed check is silent; the next tick asks again.
  auto data = got ? extractData(*got) : std::nullopt;
  if (!data || data->is_null()) co_return;
  // 0 and 0.0 mean still pending, like no data. Anything else counts as a change, even a text "0";
  // that only costs a reload, as loadIn() reads the real status and polls on if it is still 0.
  if (data->is_number() && data->get<double>() == 0.0) co_return;
  // An earlier tick may already have seen the change and reloaded.
  if (!self->polling()) co_return;
  // Stopped before the reload, so the timer does not tick while it runs, and a slower check still
  // in flight finds polling() false and ends without a second reload.
  self->_pollTimer.reset();
  co_await loadIn(self);
}

void OrderDetailModel::select(int64_t methodId) {
  selectedMethodId = methodId;
  changed();
}

void OrderDetailModel::copyTradeNo() {
  if (!order) return;
  const std::string text = order_read::text(*order, "trade_no");
  if (_copy) _copy(text);
  _toasts.success(_translate("common.copy"));
}

void OrderDetailModel::checkout() {
  if (paying || !selectedMethodId) return;
  _scope.spawn(payIn(this), "order checkout");
}

async::Task<void> OrderDetailModel::pay() { return payIn(this); }

async::Task<void> OrderDetailModel::payIn(OrderDetailModel* self) {
  if (!self->selectedMethodId || self->paying) co_return;
  self->paying = true;
  self->changed();
  auto answer = co_await async::attempt(
      checkOutAndSettle(&self->_panel, self->tradeNo, *self->selectedMethodId, self->_translate, self->_toasts,
                        self->_browser));
  if (!answer) {
    self->_toasts.error(self->_panel.extractErrorMessage(answer.failure(), self->_translate("purchase.pay_failed")));
  } else if (answer->kind == CheckoutAnswer::Kind::paid) {
    // Spawned, not awaited, so `paying` clears now and a caller of pay() does not wait for the
    // reload.
    self->_scope.spawn(loadIn(self), "order reload");
  }
  // After a link the running poll sees the order paid once the payment page is done.
  self->paying = false;
  self->changed();
}

void OrderDetailModel::cancelOrder() {
  if (cancelling) return;
  _scope.spawn(cancelIn(this), "order cancel");
}

async::Task<void> OrderDetailModel::cancel() { return cancelIn(this); }

async::Task<void> OrderDetailModel::cancelIn(OrderDetailModel* self) {
  if (self->cancelling) co_return;
  self->cancelling = true;
  self->changed();
  nlohmann::json body = {{"trade_no", self->tradeNo}};
  auto sent = co_await async::attempt(self->_panel.api().post("user/order/cancel", std::move(body)));
  const auto& failure = sent.failure();
  // Only a failure clears `cancelling`. After a success it stays set, so a further call is refused
  // while the page closes.
  if (failure) {
    self->_toasts.error(self->_panel.extractErrorMessage(failure, self->_translate("network.operation_failed")));
    self->cancelling = false;
    self->changed();
    co_return;
  }
  self->_pollTimer.reset();
  self->_toasts.success(self->_translate("orders.status_cancelled"));
  // The page goes, and this model with it.
  auto closePage = self->_closePage;
  // Called through the local copy, because `_closePage` may be destroyed with the model during its
  // own call; for the same reason no line after it may use `self`.
  if (closePage) closePage();
}

}  // namespace client
