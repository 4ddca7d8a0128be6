#pragma once
// The logic of the plans page: the panel's plan list in its own order and, when the panel sells
// both recurring plans and traffic packs, the filter between the two. Its work stops when it
// goes with its page.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/models/plan_data.h"
#include "client/services/failure_text.h"
#include "client/services/translate.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

class PurchasePageModel {
 public:
  PurchasePageModel(PanelClient& panel, Translate translate);

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  bool loading = true;
  std::optional<FailureText> error;
  std::vector<PlanData> plans;
  int filterTab = 0;  // 0 recurring plans, 1 traffic packs; kept across loads

  // A plan with none of the six recurring prices (a price of 0 still counts as one).
  static bool isTrafficPack(const PlanData& plan);
  bool hasBothTypes() const;
  // The cards to show: one kind when both are sold, else every plan.
  std::vector<PlanData> shownPlans() const;
  void setFilter(int tab);

  // The plans of a "user/plan/fetch" payload: none is an empty list; anything but a list fails.
  static std::vector<PlanData> plansOf(const std::optional<nlohmann::json>& payload);

  // When the page opens.
  void open();
  // The pull-to-refresh waits for this; a failure shows in place and is not raised.
  async::Task<void> fetchPlans();

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> fetchIn(PurchasePageModel* self);
  void changed();

  PanelClient& _panel;
  Translate _translate;
  std::function<void()> _onChanged;
  // Last, so that its coroutines stop before the members they use go.
  async::Scope _scope;
};

}  // namespace client
