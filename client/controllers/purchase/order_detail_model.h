#pragma once
// The logic of one order's page: the order and the payment methods, the rows the page shows,
// checkout and cancellation, and while the order is pending a status check every 5 s that
// reloads the page once the status has moved. Its work and its timer stop when it goes with
// its page.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/controllers/purchase/order_status.h"
#include "client/models/payment_data.h"
#include "client/services/app_toast.h"
#include "client/services/failure_text.h"
#include "client/services/translate.h"
#include "client/services/url_opener.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/async/timer.h"

namespace client {

class PanelClient;

struct OrderRow {
  std::string labelKey;
  std::string value;
  bool copiable = false;  // the trade number

  bool operator==(const OrderRow&) const = default;
};

class OrderDetailModel {
 public:
  using Done = std::function<void()>;
  using Copy = std::function<void(const std::string& text)>;
  // `closePage` leaves the page after a cancellation; `copy` puts a text on the clipboard; a
  // payment link goes to `browser`; outcomes show on `toasts`.
  OrderDetailModel(PanelClient& panel, Translate translate, Toasts toasts, std::string tradeNo, Done closePage,
                   Copy copy, UrlOpener* browser);

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  const std::string tradeNo;
  std::optional<nlohmann::json> order;
  std::vector<PaymentData> paymentMethods;
  bool loading = true;
  std::optional<FailureText> error;
  std::optional<int64_t> selectedMethodId;
  bool paying = false;
  bool cancelling = false;

  int64_t status() const;
  bool isPending() const { return order && status() == 0; }
  bool isDeposit() const;
  int64_t totalAmount() const;
  // The selected method's fee on the total; 0 without a selection, a total or that method.
  int64_t calcFee() const;
  // The order total with the selected method's fee.
  int64_t payTotal() const;
  OrderStatusLook look() const { return orderBannerLook(status()); }
  std::vector<OrderRow> planRows() const;
  std::vector<OrderRow> orderRows() const;
  // The method list shows only while something is to be paid.
  bool showsMethods() const;
  bool polling() const { return _pollTimer && _pollTimer->active(); }

  // When the page opens, on Retry; the pull-to-refresh waits for load(), which fails when the
  // load did.
  void open();
  async::Task<void> load();
  void select(int64_t methodId);
  void copyTradeNo();
  void checkout();
  async::Task<void> pay();
  void cancelOrder();
  async::Task<void> cancel();

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> loadIn(OrderDetailModel* self);
  static async::Task<void> pollIn(OrderDetailModel* self);
  static async::Task<void> payIn(OrderDetailModel* self);
  static async::Task<void> cancelIn(OrderDetailModel* self);
  void startPolling();
  void changed();
  const nlohmann::json& field(const char* key) const;

  PanelClient& _panel;
  UrlOpener* _browser;
  Translate _translate;
  Toasts _toasts;
  Done _closePage;
  Copy _copy;
  std::function<void()> _onChanged;
  std::optional<async::Timer> _pollTimer;
  // Last, so that its coroutines stop before the members they use go.
  async::Scope _scope;
};

}  // namespace client
