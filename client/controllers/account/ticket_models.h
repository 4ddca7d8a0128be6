#pragma once
// The logic of the support pages: the ticket list with its status badges, the new-ticket sheet,
// and one ticket's conversation, which asks the panel again every 5 s while the ticket is open.
// Their work stops when they go with their page or sheet.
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
#include "platform/async/timer.h"
#include "platform/http/client.h"

namespace client {

class PanelClient;

struct TicketBadge {
  std::string key;  // translation key
  uint32_t argb = 0;

  bool operator==(const TicketBadge&) const = default;
};

inline constexpr uint32_t kBadgeGrey = 0xFF9E9E9E;
inline constexpr uint32_t kBadgeOrange = 0xFFFF9800;
inline constexpr uint32_t kBadgeGreen = 0xFF4CAF50;

struct TicketRow {
  int64_t id = 0;
  std::string subject;
  int64_t status = 0;       // 1: closed
  int64_t replyStatus = 0;  // its reading depends on the panel flavour
  int64_t updatedAt = 0;    // unix seconds

  static TicketRow of(const nlohmann::json& ticket);
};

// Local time as year-mm-dd hh:mm, and as mm-dd hh:mm for the conversation.
std::string ticketTime(int64_t unixSeconds);
std::string messageTime(int64_t unixSeconds);

class TicketListModel {
 public:
  TicketListModel(PanelClient& panel, Translate translate, Toasts toasts);

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  std::vector<nlohmann::json> tickets;
  bool loading = true;
  std::optional<FailureText> error;

  std::vector<TicketRow> rows() const;

  // When the page opens, on Retry, after a conversation closed and after a new ticket.
  void open();
  async::Task<void> load();
  // Back to the activity indicator and a fresh load, after a failed one.
  void retry();
  // After the new-ticket sheet's save went through.
  void afterCreate();

  // The V2Board panels say 1 in "reply_status" once staff have answered, the others 0.
  static TicketBadge badge(int64_t status, int64_t replyStatus, const std::string& backendType);
  TicketBadge badgeOf(const TicketRow& row) const;
  // The add button shows only when the build says exactly "true".
  bool canCreate() const;

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> loadIn(TicketListModel* self);
  void changed();

  PanelClient& _panel;
  Translate _translate;
  Toasts _toasts;
  std::function<void()> _onChanged;
  async::Scope _scope;
};

class NewTicketSheetModel {
 public:
  using Done = std::function<void()>;
  NewTicketSheetModel(PanelClient& panel, Translate translate, Toasts toasts, Done close, Done onDone);

  bool submitting = false;
  // Told when `submitting` changes.
  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  void submit(std::string subject, std::string content);
  async::Task<void> run(std::string subject, std::string content);

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> runIn(NewTicketSheetModel* self, std::string subject, std::string content);
  PanelClient& _panel;
  Translate _translate;
  Toasts _toasts;
  Done _close;
  Done _onDone;
  std::function<void()> _onChanged;
  async::Scope _scope;
};

class TicketDetailModel {
 public:
  using Done = std::function<void()>;
  // `closePage` leaves the page after the ticket was closed; `scrollToEnd` brings the newest
  // message into view once the list has been redrawn.
  TicketDetailModel(PanelClient& panel, Translate translate, Toasts toasts, int64_t id, Done closePage, Done scrollToEnd);

  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

  const int64_t id;
  std::optional<nlohmann::json> ticket;
  std::vector<nlohmann::json> messages;
  bool loading = true;
  bool sending = false;
  bool closing = false;
  // Set when the first load failed, so that the page offers to try again; cleared by retry().
  std::optional<std::string> loadError;

  bool closed() const;
  std::string title() const;  // the subject, or "" while none is known
  bool polling() const { return _pollTimer && _pollTimer->active(); }

  static bool isMine(const nlohmann::json& message);
  static std::string textOf(const nlohmann::json& message);
  static int64_t timeOf(const nlohmann::json& message);

  void open();
  async::Task<void> load();
  // Back to the activity indicator and a fresh load, after a failed one.
  void retry();
  // The reply; `clearField` empties the reply field once the panel took it.
  void send(std::string text, Done clearField);
  async::Task<void> reply(std::string text, Done clearField);
  void closeTicket();
  async::Task<void> close();

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> loadIn(TicketDetailModel* self);
  static async::Task<void> pollIn(TicketDetailModel* self);
  static async::Task<void> replyIn(TicketDetailModel* self, std::string text, Done clearField);
  static async::Task<void> closeIn(TicketDetailModel* self);
  static std::vector<nlohmann::json> messagesOf(const nlohmann::json& ticket);
  async::Task<http::Response> fetch() const;
  void startPolling();
  void changed();

  PanelClient& _panel;
  Translate _translate;
  Toasts _toasts;
  Done _closePage;
  Done _scrollToEnd;
  std::function<void()> _onChanged;
  std::optional<async::Timer> _pollTimer;
  async::Scope _scope;
};

}  // namespace client
