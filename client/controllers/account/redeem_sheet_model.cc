/*
 * Redeems a gift card code: the trimmed code goes to the route of the panel's flavour, and the
 * answer becomes one toast. The flavour kept at construction picks both the request and the reader
 * of the answer, so the two stay matched. The submitting flag guards the request from its start; a
 * failure clears it for another try, while success leaves it set and runs the close and done
 * callbacks. The static functions hold the request and message rules and touch no model state.
 */
#include "client/controllers/account/redeem_sheet_model.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include <glib.h>

#include "client/controllers/account/panel_call.h"
#include "client/models/json_readers.h"
#include "client/services/panel_client.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/attempt.h"
#include "platform/l10n/translations.h"

namespace client {
namespace {

// The two panel dialects' words for each refusal, matched exactly and whole.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kGiftCardRefusals{{
    {"The gift card does not exist", "redeem.error_not_exist"},
    {"Gift card does not exist", "redeem.error_not_exist"},
    {"The gift card is not yet valid", "redeem.error_not_valid"},
    {"Gift card is not yet valid", "redeem.error_not_valid"},
    {"The gift card has expired", "redeem.error_expired"},
    {"Gift card has expired", "redeem.error_expired"},
    {"The gift card usage limit has been reached", "redeem.error_limit_reached"},
    {"Gift card usage limit reached", "redeem.error_limit_reached"},
    {"The gift card has already been used by this user", "redeem.error_already_used"},
    {"Gift card has already been used", "redeem.error_already_used"},
    {"Giftcard cannot be empty", "redeem.error_empty"},
    {"Code cannot be empty", "redeem.error_empty"},
}};

// g_ascii_formatd writes a dot whatever the locale, where printf could write a comma.
std::string asciiTwoDecimals(double value) {
  char buf[G_ASCII_DTOSTR_BUF_SIZE];
  return g_ascii_formatd(buf, sizeof buf, "%.2f", value);
}

// A value as the success texts write it: texts as they are, a missing value "null", numbers in
// decimal.
std::string valueText(const nlohmann::json& value) {
  // dump() would put quotes around a string, so strings are returned directly; the number 30 gives
  // 30.
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// A number above 0, truncated into 64 bits.
std::optional<int64_t> positiveWhole(const nlohmann::json& value) {
  // The negated comparison also turns away NaN, which a test for "<= 0" would let through.
  if (!value.is_number() || !(value.get<double>() > 0)) return std::nullopt;
  return json_read::truncateReal(value.get<double>());
}

std::string withArgument(const Translate& translate, const char* key, std::string argument) {
  return l10n::fill(translate(key), {std::move(argument)});
}

}  // namespace

RedeemSheetModel::RedeemSheetModel(PanelClient& panel, Translate translate, Toasts toasts, Done close, Done onDone)
    : _panel(panel),
      _translate(std::move(translate)),
      _toasts(toasts),
      _close(std::move(close)),
      _onDone(std::move(onDone)),
      _backend(panel.cfg("backend_type").value_or("")) {}

void RedeemSheetModel::changed() { notify(_onChanged); }

RedeemRequest RedeemSheetModel::requestFor(const std::string& backendType, const std::string& code) {
  if (backendType == "XBoard") return {"user/gift-card/redeem", {{"code", code}}};
  return {"user/redeemgiftcard", {{"giftcard", code}}};
}

std::string RedeemSheetModel::fmtYuan(double yuan) {
  // Whole amounts lose their decimals: 12.0 gives 12, while 12.5 gives 12.50. The 9e15 limit keeps
  // the cast within int64_t and stays below 2^53, up to which a double holds every whole number
  // exactly. Larger, infinite and NaN values take the two-decimal form.
  if (std::isfinite(yuan) && yuan == std::trunc(yuan) && std::fabs(yuan) < 9e15) {
    return formatInt(static_cast<int64_t>(yuan));
  }
  return asciiTwoDecimals(yuan);
}

// Rethrows the stored exception to learn its type. A refusal found in the table gives its
// translated text; an unlisted message, a request error without a response, another exception type
// or a null pointer all fall through to the panel client's own extraction. The null test is needed
// because rethrowing a null exception_ptr is undefined.
std::string RedeemSheetModel::errorMessage(PanelClient& panel, std::exception_ptr failure, const Translate& translate) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const ApiRequestError& e) {
    if (e.response) {
      const auto& message = json_read::member(e.response->body, "message");
      if (message.is_string()) {
        const std::string& text = message.get_ref<const std::string&>();
        for (const auto& [panelText, key] : kGiftCardRefusals) {
          if (text == panelText) return translate(std::string(key));
        }
      }
    }
  } catch (...) {
  }
  return panel.extractErrorMessage(failure, translate("redeem.error_failed"));
}

// Reads the flat answer, where "type" picks the sentence and "value" fills it. A type that is
// absent or no number counts as 0 and ends in the default branch, together with the numbers that
// have no case.
std::string RedeemSheetModel::xiaoSuccessMessage(const nlohmann::json& payload, const Translate& translate) {
  std::optional<int64_t> type;
  const auto& rawType = json_read::member(payload, "type");
  // A type that is no number is no known type.
  if (rawType.is_number()) type = json_read::truncateReal(rawType.get<double>());
  const auto& value = json_read::member(payload, "value");
  switch (type.value_or(0)) {
    case 1: {
      // Fen are cut to a whole number before the division: 1250 gives 12.5 and so the text 12.50.
      // A value that is no number counts as 0 fen.
      int64_t fen = value.is_number() ? json_read::truncateReal(value.get<double>()).value_or(0) : 0;
      return withArgument(translate, "redeem.success_balance", fmtYuan(static_cast<double>(fen) / 100.0));
    }
    case 2:
      return withArgument(translate, "redeem.success_duration", valueText(value));
    case 3:
      return withArgument(translate, "redeem.success_traffic", valueText(value));
    case 4:
      return translate("redeem.success_reset");
    case 5:
      return withArgument(translate, "redeem.success_plan", valueText(value));
    default:
      return withArgument(translate, "redeem.success_other", valueText(value));
  }
}

std::string RedeemSheetModel::xboardSuccessMessage(const nlohmann::json& payload, const Translate& translate) {
  const auto& rewards = json_read::member(payload, "rewards");
  if (!rewards.is_object()) return withArgument(translate, "redeem.success_other", "");
  const auto& planId = json_read::member(rewards, "plan_id");
  // A plan_id that is neither null nor 0 means a plan was granted. Its validity days are then the
  // whole message, and the other rewards in the answer are not listed.
  if (!planId.is_null() && !(planId.is_number() && planId.get<double>() == 0.0)) {
    return withArgument(translate, "redeem.success_plan",
                        json_read::textForm(json_read::member(rewards, "plan_validity_days")));
  }
  std::vector<std::string> parts;
  const auto& balance = json_read::member(rewards, "balance");
  if (balance.is_number() && balance.get<double>() > 0) {
    // Fen become yuan without being truncated first: 1250 gives 12.50, 1200 gives 12.
    parts.push_back(withArgument(translate, "redeem.reward_balance", fmtYuan(balance.get<double>() / 100.0)));
  }
  if (auto devices = positiveWhole(json_read::member(rewards, "device_limit"))) {
    parts.push_back(withArgument(translate, "redeem.reward_device_limit", formatInt(*devices)));
  }
  if (auto days = positiveWhole(json_read::member(rewards, "expire_days"))) {
    parts.push_back(withArgument(translate, "redeem.reward_expire_days", formatInt(*days)));
  }
  const auto& traffic = json_read::member(rewards, "transfer_enable");
  if (traffic.is_number() && traffic.get<double>() > 0) {
    // The divisions run in floating point, so fractions survive to the two decimals: 5368709120
    // gives 5120.00.
    parts.push_back(withArgument(translate, "redeem.reward_traffic", asciiTwoDecimals(traffic.get<double>() / 1024 / 1024)));
  }
  const auto& reset = json_read::member(rewards, "reset_package");
  // Both true and the number 1 count; a text such as "1" adds nothing.
  if ((reset.is_boolean() && reset.get<bool>()) || (reset.is_number() && reset.get<double>() == 1.0)) {
    parts.push_back(translate("redeem.reward_reset"));
  }
  // An answer with no recognised reward is still a success and gets the general text with an empty
  // argument.
  if (parts.empty()) return withArgument(translate, "redeem.success_other", "");
  const std::string separator = translate("redeem.reward_sep");
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) joined += (i ? separator : "") + parts[i];
  return withArgument(translate, "redeem.success_aggregate", joined);
}

void RedeemSheetModel::submit(std::string code) {
  // Drops a repeated tap before a coroutine is made; runIn tests the flag again because run() gets
  // there without this check.
  if (submitting) return;
  _scope.spawn(runIn(this, std::move(code)), "redeem gift card");
}

// Hands the coroutine to the caller to await; unlike submit(), it does not start it on _scope.
async::Task<void> RedeemSheetModel::run(std::string code) { return runIn(this, std::move(code)); }

async::Task<void> RedeemSheetModel::runIn(RedeemSheetModel* self, std::string code) {
  if (self->submitting) co_return;
  const std::string trimmed(trimText(code));
  if (trimmed.empty()) {
    self->_toasts.error(self->_translate("redeem.error_empty"));
    co_return;
  }
  // Set only after the empty check, so that an empty entry leaves the sheet ready for input.
  self->submitting = true;
  self->changed();
  const bool xboard = self->_backend == "XBoard";
  RedeemRequest request = requestFor(self->_backend, trimmed);
  auto sent = co_await async::attempt(self->_panel.api().post(request.route, std::move(request.body)));
  const auto& failure = sent.failure();
  if (failure) {
    self->_toasts.error(errorMessage(self->_panel, failure, self->_translate));
    self->submitting = false;
    self->changed();
    co_return;
  }
  // A successful answer that carries no data goes to the reader as JSON null.
  const nlohmann::json payload = extractData(*sent).value_or(nullptr);
  const std::string message =
      xboard ? xboardSuccessMessage(payload, self->_translate) : xiaoSuccessMessage(payload, self->_translate);
  // The sheet goes, and this model with it: what follows uses copies only.
  auto close = self->_close;
  auto onDone = self->_onDone;
  if (close) close();
  if (onDone) onDone();
  self->_toasts.success(message);
}

}  // namespace client
