#pragma once
// The logic of the invitation page: the commission balance and statistics, the invite codes, the
// latest commission records, and the two sheets that move the commission balance (transfer to the
// account balance, payout request). Its work stops when it goes with its page.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/app_toast.h"
#include "client/services/failure_text.h"
#include "client/services/translate.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

struct CommissionRecord {
  int64_t amount = 0;     // fen
  int64_t createdAt = 0;  // unix seconds
};

// The panel's "stat" list, read by position.
struct InviteStats {
  std::string invitedUsers;  // "0" when unknown
  int64_t totalCommission = 0;
  int64_t confirming = 0;
  std::string rate;  // with its "%"
  int64_t balance = 0;

  static InviteStats of(const nlohmann::json& stat);
  // A position as an integer: numbers truncated, whole decimal texts parsed, anything else 0.
  static int64_t statInt(const nlohmann::json& stat, size_t position);
};

class InviteModel {
 public:
  using Copy = std::function<void(const std::string& text)>;
  InviteModel(PanelClient& panel, Translate translate, Toasts toasts, Copy copy);

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  nlohmann::json stat = nlohmann::json::array();
  nlohmann::json codes = nlohmann::json::array();
  std::vector<nlohmann::json> details;
  nlohmann::json commConfig = nlohmann::json::object();
  bool loading = true;
  bool generating = false;
  std::optional<FailureText> error;

  InviteStats stats() const { return InviteStats::of(stat); }
  std::vector<std::string> codeTexts() const { return codeTextsOf(codes); }
  std::vector<CommissionRecord> records() const;

  // When the page opens, on Retry and after a transfer or payout request.
  void open();
  // The same for the pull-to-refresh, which waits for it; fails when the load did.
  async::Task<void> load();
  void generateCode();
  async::Task<void> generate();
  void copyCode(const std::string& code);
  // After a sheet's request went through (the sheet is closing): tell and reload.
  void afterTransfer();
  void afterWithdrawal();

  // The methods a payout can use, or none when payouts are off: only the number 1 in
  // "withdraw_close" turns them off.
  std::optional<std::vector<std::string>> withdrawMethods() const;

  static std::vector<std::string> codeTextsOf(const nlohmann::json& codes);
  // Local time as year-mm-dd hh:mm.
  static std::string formatTime(int64_t unixSeconds);

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> loadIn(InviteModel* self);
  static async::Task<void> generateIn(InviteModel* self);
  void changed();

  PanelClient& _panel;
  Translate _translate;
  Toasts _toasts;
  Copy _copy;
  std::function<void()> _onChanged;
  async::Scope _scope;
};

// The transfer sheet: the balance is the one shown when it opened.
class TransferSheetModel {
 public:
  using Done = std::function<void()>;
  TransferSheetModel(PanelClient& panel, Translate translate, Toasts toasts, int64_t balance, Done close, Done onDone);

  const int64_t balance;
  bool submitting = false;
  // Told when `submitting` changes.
  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  // The fen to send for the typed amount in yuan, or none when it is not a whole number from 1
  // up to the balance.
  static std::optional<int64_t> amountFen(const std::string& text, int64_t balance);

  void submit(std::string amount);
  async::Task<void> run(std::string amount);

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> runIn(TransferSheetModel* self, std::string amount);
  PanelClient& _panel;
  Translate _translate;
  Toasts _toasts;
  Done _close;
  Done _onDone;
  std::function<void()> _onChanged;
  async::Scope _scope;
};

// The payout sheet: a method from the panel's list and the account to pay into.
class WithdrawSheetModel {
 public:
  using Done = std::function<void()>;
  WithdrawSheetModel(PanelClient& panel, Translate translate, Toasts toasts, std::vector<std::string> methods,
                     int64_t balance, Done close, Done onDone);

  const std::vector<std::string> methods;
  const int64_t balance;
  std::optional<std::string> selected;
  bool submitting = false;
  // Told when `submitting` changes.
  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  void submit(std::string account);
  async::Task<void> run(std::string account);

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> runIn(WithdrawSheetModel* self, std::string account);
  PanelClient& _panel;
  Translate _translate;
  Toasts _toasts;
  Done _close;
  Done _onDone;
  std::function<void()> _onChanged;
  async::Scope _scope;
};

}  // namespace client
