#pragma once
// The logic of the gift-card sheet: the request of the panel's flavour, what the toast says for
// each kind of answer, and the panel's known refusals in the user's language. Its work stops
// when it goes with its sheet.
#include <exception>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

struct RedeemRequest {
  std::string route;
  nlohmann::json body;
};

class RedeemSheetModel {
 public:
  using Done = std::function<void()>;
  // `close` closes the sheet; `onDone` tells its opener. A sheet dismissed meanwhile shows no
  // outcome: its scope, which this model's follows, stopped at the dismissal.
  RedeemSheetModel(PanelClient& panel, Translate translate, Toasts toasts, Done close, Done onDone);

  bool submitting = false;
  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  // XBoard has its own route and key; every other flavour shares the other pair.
  static RedeemRequest requestFor(const std::string& backendType, const std::string& code);
  static std::string errorMessage(PanelClient& panel, std::exception_ptr failure, const Translate& translate);
  static std::string xiaoSuccessMessage(const nlohmann::json& payload, const Translate& translate);
  static std::string xboardSuccessMessage(const nlohmann::json& payload, const Translate& translate);
  // 12 for 12.0, else two decimals (12.50).
  static std::string fmtYuan(double yuan);

  void submit(std::string code);
  async::Task<void> run(std::string code);

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> runIn(RedeemSheetModel* self, std::string code);
  void changed();

  PanelClient& _panel;
  Translate _translate;
  Toasts _toasts;
  Done _close;
  Done _onDone;
  std::function<void()> _onChanged;
  // The panel flavour as the build says when the sheet is made.
  std::string _backend;
  // Last, so that its coroutines stop before the members they use go.
  async::Scope _scope;
};

}  // namespace client
