#pragma once
// The logic of the order list: the user's orders as the panel returns them, one card each. Its
// work stops when it goes with its page.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/controllers/purchase/order_status.h"
#include "client/services/failure_text.h"
#include "client/services/translate.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

// What one card shows, in its texts.
struct OrderCard {
  std::string tradeNo;
  OrderStatusLook status;
  std::optional<std::string> period;  // none without a period
  std::string time;                   // local year-mm-dd hh:mm
  std::string amount;                 // "¥19.90"
};

class OrderListModel {
 public:
  OrderListModel(PanelClient& panel, Translate translate);

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  std::vector<nlohmann::json> orders;
  bool loading = true;
  std::optional<FailureText> error;

  static OrderCard cardOf(const nlohmann::json& order, const Translate& translate);
  std::vector<OrderCard> cards() const;

  // When the page opens and on Retry.
  void open();
  // The same for the pull-to-refresh, which waits for it; fails when the load did.
  async::Task<void> load();

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> loadIn(OrderListModel* self);
  void changed();

  PanelClient& _panel;
  Translate _translate;
  std::function<void()> _onChanged;
  // Last, so that its coroutines stop before the members they use go.
  async::Scope _scope;
};

}  // namespace client
