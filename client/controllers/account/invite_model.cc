/*
 * Loads the invite page from the panel and carries out its actions: making a code, transferring
 * commission and asking for a payout. The page model fetches three answers together, then replaces
 * its fields and notifies its listener. The two sheet models check the input, post one request and
 * either show the failure and allow another try or finish the sheet. Actions started from the
 * interface run in the model's scope, while the task-returning variants let a caller wait for the
 * same coroutine. Busy flags keep a second action from starting while one is under way.
 */
#include "client/controllers/account/invite_model.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "client/controllers/account/panel_call.h"
#include "client/models/json_readers.h"
#include "client/services/panel_client.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/attempt.h"
#include "platform/async/when_all.h"

namespace client {

// Reads one position of the list as a whole number. Fractions are cut, so 12.9 gives 12; a missing
// position or a value of another type gives 0.
int64_t InviteStats::statInt(const nlohmann::json& stat, size_t position) {
  if (!stat.is_array() || position >= stat.size()) return 0;
  const nlohmann::json& v = stat[position];
  if (v.is_number()) return json_read::truncateReal(v.get<double>()).value_or(0);
  if (v.is_string()) {
    // A whole decimal number only: "12.5" or "0x10" are no commission amounts.
    const std::string& text = v.get_ref<const std::string&>();
    std::string_view t = trimText(text);
    if (t.empty()) return 0;
    // Index of the first digit, after an optional sign. A sign alone leaves no digits and counts
    // as 0.
    size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
    if (i == t.size()) return 0;
    for (size_t k = i; k < t.size(); ++k) {
      if (t[k] < '0' || t[k] > '9') return 0;
    }
    return json_read::parseInteger(t).value_or(0);
  }
  return 0;
}

// The list is read by position, and a short one leaves the rest at zero: [3, 500] gives a total
// commission of 500, a rate of "0%" and a balance of 0.
InviteStats InviteStats::of(const nlohmann::json& stat) {
  InviteStats s;
  bool list = stat.is_array();
  s.invitedUsers = list && !stat.empty() ? json_read::textForm(stat[0]) : "0";
  s.totalCommission = statInt(stat, 1);
  s.confirming = statInt(stat, 2);
  s.rate = (list && stat.size() >= 4 ? json_read::textForm(stat[3]) : "0") + "%";
  s.balance = statInt(stat, 4);
  return s;
}

InviteModel::InviteModel(PanelClient& panel, Translate translate, Toasts toasts, Copy copy)
    : _panel(panel), _translate(std::move(translate)), _toasts(toasts), _copy(std::move(copy)) {}

void InviteModel::changed() { notify(_onChanged); }

// Accepts objects with a "code" member as well as bare values. Entries whose text is empty or
// "null" are left out, so the result can be shorter than the input.
std::vector<std::string> InviteModel::codeTextsOf(const nlohmann::json& codes) {
  std::vector<std::string> out;
  if (!codes.is_array()) return out;
  for (const auto& item : codes) {
    std::string text = item.is_object() ? json_read::textForm(json_read::member(item, "code")) : json_read::textForm(item);
    if (text.empty() || text == "null") continue;
    out.push_back(std::move(text));
  }
  return out;
}

// Gives one record for each detail, even when its numbers are unusable, so positions match those
// in `details`.
std::vector<CommissionRecord> InviteModel::records() const {
  std::vector<CommissionRecord> out;
  for (const auto& item : details) {
    CommissionRecord r;
    // A value that is present but no number counts as missing.
    const auto& amount = json_read::member(item, "get_amount");
    if (amount.is_number()) r.amount = json_read::truncateReal(amount.get<double>()).value_or(0);
    const auto& at = json_read::member(item, "created_at");
    if (at.is_number()) r.createdAt = json_read::truncateReal(at.get<double>()).value_or(0);
    out.push_back(r);
  }
  return out;
}

std::optional<std::vector<std::string>> InviteModel::withdrawMethods() const {
  std::vector<std::string> methods;
  const auto& list = json_read::member(commConfig, "withdraw_methods");
  if (list.is_array()) {
    for (const auto& m : list) methods.push_back(json_read::textForm(m));
  }
  const auto& closed = json_read::member(commConfig, "withdraw_close");
  // Both 1 and 1.0 close withdrawals, but the text "1" does not. Floats are compared as floats
  // because reading 1.5 as an integer would cut it to 1.
  bool off = closed.is_number() && !closed.is_number_float() ? closed.get<int64_t>() == 1
             : closed.is_number_float()                      ? closed.get<double>() == 1.0
                                                             : false;
  if (off || methods.empty()) return std::nullopt;
  return methods;
}

std::string InviteModel::formatTime(int64_t unixSeconds) { return localTime(unixSeconds); }

// Returns without waiting; a failed load shows up only in `error`.
void InviteModel::open() { _scope.spawn(loadIn(this), "invite page"); }

// loadIn records a failed request in `error` instead of throwing it, so the outcome is turned into
// an exception here for callers that wait.
async::Task<void> InviteModel::load() {
  async::Shared<void> running = _scope.start(loadIn(this));
  co_await running;
  if (error) throw std::runtime_error("invite page not loaded");
}

async::Task<void> InviteModel::loadIn(InviteModel* self) {
  self->loading = true;
  self->error.reset();
  self->changed();
  std::vector<async::Task<http::Response>> requests;
  requests.push_back(self->_panel.api().get("user/invite/fetch"));
  requests.push_back(self->_panel.api().get("user/invite/details?current=1&page_size=50"));
  requests.push_back(self->_panel.api().get("user/comm/config"));
  // The answers keep the order of the requests, which the indexes below rely on. One failing
  // request fails the whole load, and attempt() hands that back as a value so that `loading` can
  // still be reset.
  auto loaded = co_await async::attempt(async::whenAll(std::move(requests)));
  if (!loaded) {
    // What was shown before stays, unseen behind the error.
    self->error = FailureText(self->_panel, loaded.failure(), self->_translate, "common.load_failed");
    self->loading = false;
    self->changed();
    co_return;
  }
  const std::vector<http::Response>& answers = *loaded;
  auto invite = extractData(answers[0]);
  auto records = extractData(answers[1]);
  auto config = extractData(answers[2]);
  // Returns a copy, as the parsed answer ends with this coroutine. Anything but a list becomes an
  // empty list.
  auto listMember = [&](const char* key) {
    if (invite && invite->is_object()) {
      const auto& m = json_read::member(*invite, key);
      if (m.is_array()) return m;
    }
    return nlohmann::json::array();
  };
  self->stat = listMember("stat");
  self->codes = listMember("codes");
  self->details.clear();
  if (records && records->is_array()) {
    for (const auto& item : *records) {
      // Only objects are kept, because records() looks up members by name in each item.
      if (item.is_object()) self->details.push_back(item);
    }
  }
  // Falls back to an empty object, for which withdrawMethods() finds no methods and returns none.
  self->commConfig = config && config->is_object() ? *config : nlohmann::json::object();
  self->loading = false;
  self->changed();
}

void InviteModel::generateCode() {
  if (generating) return;
  _scope.spawn(generateIn(this), "new invite code");
}

async::Task<void> InviteModel::generate() { return generateIn(this); }

async::Task<void> InviteModel::generateIn(InviteModel* self) {
  // Checked here as well as in generateCode(), since generate() comes straight to this coroutine.
  // Nothing suspends between the check and setting the flag.
  if (self->generating) co_return;
  self->generating = true;
  self->changed();
  auto sent = co_await async::attempt(self->_panel.api().get("user/invite/save"));
  const auto& failure = sent.failure();
  if (failure) {
    self->_toasts.error(self->_panel.extractErrorMessage(failure, self->_translate("invite.generate_failed")));
  } else {
    // A failing reload shows the error view; the new code was made all the same.
    co_await loadIn(self);
    self->_toasts.success(self->_translate("invite.invite_code"));
  }
  // Cleared only after the reload, so no further code can be requested while the list is still
  // being fetched.
  self->generating = false;
  self->changed();
}

void InviteModel::copyCode(const std::string& code) {
  if (_copy) _copy(code);
  _toasts.success(_translate("invite.link_copied"));
}

// Reloads the page, since the figures it shows date from before the transfer.
void InviteModel::afterTransfer() {
  _toasts.success(_translate("invite.transfer_success"));
  open();
}

void InviteModel::afterWithdrawal() {
  _toasts.success(_translate("invite.withdraw_success"));
  open();
}

// ---- sheets ----

TransferSheetModel::TransferSheetModel(PanelClient& panel, Translate translate, Toasts toasts, int64_t balance,
                                       Done close, Done onDone)
    : balance(balance), _panel(panel), _translate(std::move(translate)), _toasts(toasts), _close(std::move(close)),
      _onDone(std::move(onDone)) {}

// Turns whole yuan into fen, or gives none if the text is unusable or exceeds the balance. With a
// balance of 1250 fen, "12" gives 1200, while "13" would need 1300 and is refused. Signs and
// decimal points are refused as well.
std::optional<int64_t> TransferSheetModel::amountFen(const std::string& text, int64_t balance) {
  std::string_view t = trimText(text);
  // Fifteen digits at most keep yuan * 100 below 10^17, well inside the 64-bit range.
  if (t.empty() || t.size() > 15) return std::nullopt;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t yuan = json_read::parseInteger(t).value_or(0);
  if (yuan < 1 || yuan * 100 > balance) return std::nullopt;
  return yuan * 100;
}

void TransferSheetModel::submit(std::string amount) {
  if (submitting) return;
  _scope.spawn(runIn(this, std::move(amount)), "commission transfer");
}

// Runs the same steps as submit(), but as a task for the caller to await instead of one spawned in
// _scope.
async::Task<void> TransferSheetModel::run(std::string amount) { return runIn(this, std::move(amount)); }

async::Task<void> TransferSheetModel::runIn(TransferSheetModel* self, std::string amount) {
  if (self->submitting) co_return;
  // The amount is checked before the sheet is marked busy, so a refused entry leaves it ready for
  // another try.
  auto fen = amountFen(amount, self->balance);
  if (!fen) {
    self->_toasts.error(self->_translate("invite.transfer_amount"));
    co_return;
  }
  self->submitting = true;
  notify(self->_onChanged);
  nlohmann::json body = {{"transfer_amount", *fen}};
  // A closed sheet cancels this coroutine: nothing below runs for it.
  auto sent = co_await async::attempt(self->_panel.api().post("user/transfer", std::move(body)));
  const auto& failure = sent.failure();
  if (failure) {
    self->_toasts.error(self->_panel.extractErrorMessage(failure, self->_translate("invite.transfer_failed")));
    // Only a failure clears the flag. After a success it stays set while the sheet finishes, so
    // the same transfer cannot be sent twice.
    self->submitting = false;
    notify(self->_onChanged);
    co_return;
  }
  finishSheet(self->_onDone, self->_close);
}

WithdrawSheetModel::WithdrawSheetModel(PanelClient& panel, Translate translate, Toasts toasts,
                                       std::vector<std::string> methods, int64_t balance, Done close, Done onDone)
    : methods(std::move(methods)),
      balance(balance),
      _panel(panel),
      _translate(std::move(translate)),
      _toasts(toasts),
      _close(std::move(close)),
      _onDone(std::move(onDone)) {}

void WithdrawSheetModel::submit(std::string account) {
  if (submitting) return;
  _scope.spawn(runIn(this, std::move(account)), "commission payout");
}

async::Task<void> WithdrawSheetModel::run(std::string account) { return runIn(this, std::move(account)); }

async::Task<void> WithdrawSheetModel::runIn(WithdrawSheetModel* self, std::string account) {
  if (self->submitting) co_return;
  std::string trimmed(trimText(account));
  // Needs both a chosen method and an account that is more than blanks; either one missing gives
  // the same message and sends nothing.
  if (!self->selected || trimmed.empty()) {
    self->_toasts.error(self->_translate("invite.withdraw_amount"));
    co_return;
  }
  self->submitting = true;
  notify(self->_onChanged);
  // The method is copied into the body before the first suspension, so a later change of
  // `selected` does not affect the request being sent.
  nlohmann::json body = {{"withdraw_account", trimmed}, {"withdraw_method", *self->selected}};
  auto sent = co_await async::attempt(self->_panel.api().post("user/ticket/withdraw", std::move(body)));
  const auto& failure = sent.failure();
  if (failure) {
    self->_toasts.error(self->_panel.extractErrorMessage(failure, self->_translate("common.submit_failed")));
    // Lets the user correct the account and submit again from the same sheet.
    self->submitting = false;
    notify(self->_onChanged);
    co_return;
  }
  finishSheet(self->_onDone, self->_close);
}

}  // namespace client
