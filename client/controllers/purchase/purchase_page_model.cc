/*
 * Loads the plan list and picks the cards to show from it. Opening the page and pull-to-refresh
 * both run fetchIn inside the model's scope; it replaces the plans or sets the error, and tells
 * the page before and after the request. The filter works on the plans already held, so changing
 * it needs no new request.
 */
#include "client/controllers/purchase/purchase_page_model.h"

#include <exception>
#include <stdexcept>

#include "client/controllers/account/panel_call.h"
#include "client/services/panel_client.h"
#include "platform/async/attempt.h"

namespace client {
namespace {

// Request and parsing share one coroutine, so that the attempt in fetchIn covers a payload of the
// wrong shape as well as a failed request.
async::Task<std::vector<PlanData>> askPlans(PanelClient* panel) {
  http::Response answer = co_await panel->api().get("user/plan/fetch");
  co_return PurchasePageModel::plansOf(extractData(answer));
}

}  // namespace

PurchasePageModel::PurchasePageModel(PanelClient& panel, Translate translate)
    : _panel(panel), _translate(std::move(translate)) {}

// The one-time price is not consulted, so a plan with no price at all also counts as a pack.
bool PurchasePageModel::isTrafficPack(const PlanData& plan) {
  return !plan.monthPrice && !plan.quarterPrice && !plan.halfYearPrice && !plan.yearPrice && !plan.twoYearPrice &&
         !plan.threeYearPrice;
}

bool PurchasePageModel::hasBothTypes() const {
  bool packs = false, recurring = false;
  for (const auto& plan : plans) (isTrafficPack(plan) ? packs : recurring) = true;
  return packs && recurring;
}

std::vector<PlanData> PurchasePageModel::shownPlans() const {
  // With one kind only, the tab is ignored; otherwise a tab kept from an earlier load could leave
  // the page empty.
  if (!hasBothTypes()) return plans;
  std::vector<PlanData> shown;
  const bool wantPacks = filterTab != 0;
  for (const auto& plan : plans) {
    if (isTrafficPack(plan) == wantPacks) shown.push_back(plan);
  }
  return shown;
}

void PurchasePageModel::setFilter(int tab) {
  filterTab = tab;
  changed();
}

std::vector<PlanData> PurchasePageModel::plansOf(const std::optional<nlohmann::json>& payload) {
  std::vector<PlanData> out;
  if (!payload || payload->is_null()) return out;
  if (!payload->is_array()) throw std::runtime_error("plan list is no list");
  for (const auto& item : *payload) {
    // Items that are no objects are skipped, so one odd entry does not cost the whole list.
    if (item.is_object()) out.push_back(PlanData::fromJson(item));
  }
  return out;
}

void PurchasePageModel::changed() { notify(_onChanged); }

void PurchasePageModel::open() { _scope.spawn(fetchIn(this), "plan list"); }

async::Task<void> PurchasePageModel::fetchPlans() {
  async::Shared<void> running = _scope.start(fetchIn(this));
  co_await running;
}

async::Task<void> PurchasePageModel::fetchIn(PurchasePageModel* self) {
  self->error.reset();
  // Raised only when there is nothing to show, so a refresh leaves the present cards in place.
  if (self->plans.empty()) self->loading = true;
  self->changed();
  auto fresh = co_await async::attempt(askPlans(&self->_panel));
  if (!fresh) {
    // The plans shown before stay, behind the error view.
    self->error = FailureText(self->_panel, fresh.failure(), self->_translate, "purchase.fetch_failed");
  } else {
    self->plans = std::move(*fresh);
  }
  self->loading = false;
  self->changed();
}

}  // namespace client
