/*
 * Fetches the user's orders as raw JSON and formats them into cards only when cards() is called.
 * open() starts a load and returns, while load() waits for one and throws if it left `error` set;
 * both run loadIn() in the model's scope, which calls the listener once when loading begins and
 * once when it ends.
 */
#include "client/controllers/purchase/order_list_model.h"

#include <exception>
#include <stdexcept>

#include "client/controllers/account/panel_call.h"
#include "client/models/format_money.h"
#include "client/services/panel_client.h"
#include "platform/async/attempt.h"

namespace client {

OrderListModel::OrderListModel(PanelClient& panel, Translate translate)
    : _panel(panel), _translate(std::move(translate)) {}

void OrderListModel::changed() { notify(_onChanged); }

// Static, so one order's JSON can become a card without a model. An empty period leaves
// `card.period` unset instead of asking periodLabel() for a label.
OrderCard OrderListModel::cardOf(const nlohmann::json& order, const Translate& translate) {
  OrderCard card;
  card.tradeNo = order_read::text(order, "trade_no");
  card.status = orderChipLook(order_read::status(order));
  const std::string period = order_read::text(order, "period");
  if (!period.empty()) card.period = periodLabel(period, translate);
  card.time = localTime(order_read::time(order, "created_at"));
  card.amount = formatYuan(order_read::amount(order, "total_amount"));
  return card;
}

std::vector<OrderCard> OrderListModel::cards() const {
  std::vector<OrderCard> out;
  out.reserve(orders.size());
  for (const auto& o : orders) out.push_back(cardOf(o, _translate));
  return out;
}

void OrderListModel::open() { _scope.spawn(loadIn(this), "order list"); }

async::Task<void> OrderListModel::load() {
  async::Shared<void> running = _scope.start(loadIn(this));
  co_await running;
  if (error) throw std::runtime_error("order list not loaded");
}

async::Task<void> OrderListModel::loadIn(OrderListModel* self) {
  self->loading = true;
  self->error.reset();
  self->changed();
  auto got = co_await async::attempt(self->_panel.api().get("user/order/fetch"));
  const auto& failure = got.failure();
  if (failure) {
    // The earlier cards stay, unseen while the error shows.
    self->error = FailureText(self->_panel, failure, self->_translate, "common.load_failed");
  } else {
    std::vector<nlohmann::json> fresh;
    auto data = extractData(*got);
    if (data && data->is_array()) {
      for (const auto& item : *data) {
        if (item.is_object()) fresh.push_back(item);
      }
    }
    // Replaced in one step once the whole answer is read. An answer that is no list empties the
    // cards without setting `error`.
    self->orders = std::move(fresh);
  }
  self->loading = false;
  self->changed();
}

}  // namespace client
