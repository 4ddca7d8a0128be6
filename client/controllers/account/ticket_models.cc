/*
 * Drives the ticket list, the sheet for a new ticket and the conversation page. The models keep
 * the panel's raw JSON and derive rows, titles and message texts from it when asked. In the
 * conversation, a successful load stores the ticket and its messages and then starts the poll
 * timer, whose ticks fetch the same ticket until it is closed. A sent reply goes through that same
 * load, so the new message arrives from the panel and the timer starts afresh. The sending,
 * submitting and closing flags each keep their own request from overlapping itself.
 */
#include "client/controllers/account/ticket_models.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "client/controllers/account/panel_call.h"
#include "client/models/json_readers.h"
#include "client/services/panel_client.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/attempt.h"

namespace client {
namespace {

constexpr std::chrono::milliseconds kPollPeriod{5000};

int64_t intOr0(const nlohmann::json& value) { return json_read::asInt(value).value_or(0); }

// Only numbers count as a time here; a text, even one of digits, gives 0.
int64_t secondsOr0(const nlohmann::json& value) {
  if (!value.is_number()) return 0;
  return json_read::truncateReal(value.get<double>()).value_or(0);
}

}  // namespace

std::string ticketTime(int64_t unixSeconds) { return localTime(unixSeconds, true); }
std::string messageTime(int64_t unixSeconds) { return localTime(unixSeconds, false); }

// Missing fields do not fail: a null subject becomes empty text, and an absent time becomes 0.
TicketRow TicketRow::of(const nlohmann::json& ticket) {
  TicketRow r;
  r.id = intOr0(json_read::member(ticket, "id"));
  const auto& subject = json_read::member(ticket, "subject");
  r.subject = subject.is_null() ? "" : json_read::textForm(subject);
  r.status = intOr0(json_read::member(ticket, "status"));
  r.replyStatus = intOr0(json_read::member(ticket, "reply_status"));
  r.updatedAt = secondsOr0(json_read::member(ticket, "updated_at"));
  return r;
}

// ---- list ----

TicketListModel::TicketListModel(PanelClient& panel, Translate translate, Toasts toasts)
    : _panel(panel), _translate(std::move(translate)), _toasts(toasts) {}

void TicketListModel::changed() { notify(_onChanged); }

// Builds new rows from the stored JSON on each call, so a caller's rows do not follow later loads.
std::vector<TicketRow> TicketListModel::rows() const {
  std::vector<TicketRow> out;
  for (const auto& t : tickets) out.push_back(TicketRow::of(t));
  return out;
}

// Closed wins over any reply state. After that the flavours read reply_status in opposite ways:
// with status 0 and reply_status 0, V2Board gives the orange open badge, while every other flavour
// gives the green replied one.
TicketBadge TicketListModel::badge(int64_t status, int64_t replyStatus, const std::string& backendType) {
  if (status == 1) return {"ticket.status_closed", kBadgeGrey};
  bool answered = backendType == "V2Board" ? replyStatus != 0 : replyStatus == 0;
  if (answered) return {"ticket.status_replied", kBadgeGreen};
  return {"ticket.status_open", kBadgeOrange};
}

TicketBadge TicketListModel::badgeOf(const TicketRow& row) const {
  return badge(row.status, row.replyStatus, _panel.cfg("backend_type").value_or(""));
}

// Only the exact text "true" allows it; a missing setting or "True" does not.
bool TicketListModel::canCreate() const { return _panel.cfg("allow_create_ticket").value_or("") == "true"; }

void TicketListModel::open() { _scope.spawn(loadIn(this), "ticket list"); }

async::Task<void> TicketListModel::load() {
  async::Shared<void> running = _scope.start(loadIn(this));
  co_await running;
  // loadIn records a failed request in error without throwing it, so the waiting caller is told
  // here.
  if (error) throw std::runtime_error("ticket list not loaded");
}

void TicketListModel::afterCreate() {
  _toasts.success(_translate("ticket.submit"));
  open();
}

async::Task<void> TicketListModel::loadIn(TicketListModel* self) {
  // The old tickets stay in place while loading and after a failure; only the error is cleared at
  // the start.
  self->loading = true;
  self->error.reset();
  self->changed();
  auto got = co_await async::attempt(self->_panel.api().get("user/ticket/fetch"));
  const auto& failure = got.failure();
  std::vector<nlohmann::json> fresh;
  auto data = got ? extractData(*got) : std::nullopt;
  // Entries that are no objects are dropped. A successful answer without an array leaves fresh
  // empty and so empties the list.
  if (data && data->is_array()) {
    for (const auto& item : *data) {
      if (item.is_object()) fresh.push_back(item);
    }
  }
  if (failure) {
    self->error = FailureText(self->_panel, failure, self->_translate, "common.load_failed");
  } else {
    self->tickets = std::move(fresh);
  }
  self->loading = false;
  self->changed();
}

// ---- new ticket ----

NewTicketSheetModel::NewTicketSheetModel(PanelClient& panel, Translate translate, Toasts toasts, Done close,
                                         Done onDone)
    : _panel(panel),
      _translate(std::move(translate)),
      _toasts(toasts),
      _close(std::move(close)),
      _onDone(std::move(onDone)) {}

void NewTicketSheetModel::submit(std::string subject, std::string content) {
  // Stops a repeated tap early; runIn checks again for callers that come through run().
  if (submitting) return;
  _scope.spawn(runIn(this, std::move(subject), std::move(content)), "new ticket");
}

async::Task<void> NewTicketSheetModel::run(std::string subject, std::string content) {
  return runIn(this, std::move(subject), std::move(content));
}

async::Task<void> NewTicketSheetModel::runIn(NewTicketSheetModel* self, std::string subject, std::string content) {
  if (self->submitting) co_return;
  std::string s(trimText(subject));
  std::string m(trimText(content));
  // Both fields are judged after trimming, so one of spaces alone counts as empty. The check comes
  // before the flag is set, which leaves the sheet usable.
  if (s.empty() || m.empty()) {
    self->_toasts.error(self->_translate("auth.fill_all_fields"));
    co_return;
  }
  self->submitting = true;
  notify(self->_onChanged);
  nlohmann::json body = {{"subject", s}, {"level", 0}, {"message", m}};
  auto sent = co_await async::attempt(self->_panel.api().post("user/ticket/save", std::move(body)));
  const auto& failure = sent.failure();
  if (failure) {
    self->_toasts.error(self->_panel.extractErrorMessage(failure, self->_translate("common.submit_failed")));
    // Unlocks the sheet for another try. The success path leaves the flag set, so no second ticket
    // can be sent while the sheet closes.
    self->submitting = false;
    notify(self->_onChanged);
    co_return;
  }
  finishSheet(self->_onDone, self->_close);
}

// ---- conversation ----

TicketDetailModel::TicketDetailModel(PanelClient& panel, Translate translate, Toasts toasts, int64_t id, Done closePage,
                                     Done scrollToEnd)
    : id(id),
      _panel(panel),
      _translate(std::move(translate)),
      _toasts(toasts),
      _closePage(std::move(closePage)),
      _scrollToEnd(std::move(scrollToEnd)) {}

void TicketDetailModel::changed() { notify(_onChanged); }

// False as long as no ticket is loaded. The status must be a number equal to 1; the text "1" does
// not count.
bool TicketDetailModel::closed() const {
  if (!ticket) return false;
  const auto& status = json_read::member(*ticket, "status");
  return status.is_number() && status.get<double>() == 1.0;
}

std::string TicketDetailModel::title() const {
  if (!ticket) return "";
  const auto& subject = json_read::member(*ticket, "subject");
  return subject.is_null() ? "" : json_read::textForm(subject);
}

// True or the number 1 marks the user's own message; a missing or other value counts as the other
// side's.
bool TicketDetailModel::isMine(const nlohmann::json& message) {
  const auto& v = json_read::member(message, "is_me");
  if (v.is_boolean()) return v.get<bool>();
  return v.is_number() && v.get<double>() == 1.0;
}

std::string TicketDetailModel::textOf(const nlohmann::json& message) {
  const auto& v = json_read::member(message, "message");
  return v.is_null() ? "" : json_read::textForm(v);
}

int64_t TicketDetailModel::timeOf(const nlohmann::json& message) {
  return secondsOr0(json_read::member(message, "updated_at"));
}

// The panel uses the key "message" twice: on the ticket it is the list of messages, on each
// message it is the text that textOf reads. The entries are copied, so the ticket can be moved
// afterwards.
std::vector<nlohmann::json> TicketDetailModel::messagesOf(const nlohmann::json& ticket) {
  std::vector<nlohmann::json> out;
  const auto& list = json_read::member(ticket, "message");
  if (!list.is_array()) return out;
  for (const auto& m : list) {
    if (m.is_object()) out.push_back(m);
  }
  return out;
}

async::Task<http::Response> TicketDetailModel::fetch() const {
  return _panel.api().get("user/ticket/fetch?id=" + std::to_string(id));
}

// Drops the running timer first, so there is never more than one and each successful load begins a
// full new period. It reads the stored ticket through closed(), so the ticket has to be set before
// the call.
void TicketDetailModel::startPolling() {
  _pollTimer.reset();
  if (closed()) return;
  // Ticks do not wait for each other: each poll runs on its own.
  _pollTimer.emplace(async::Timer::periodic(kPollPeriod, [this] { _scope.spawn(pollIn(this), "ticket poll"); }));
}

void TicketDetailModel::open() { _scope.spawn(loadIn(this), "ticket"); }

async::Task<void> TicketDetailModel::load() { return loadIn(this); }

void TicketDetailModel::retry() {
  // loadIn does not raise loading itself, which lets the reload after a reply run without it; a
  // retry has to set it here.
  loading = true;
  loadError.reset();
  changed();
  open();
}

async::Task<void> TicketDetailModel::loadIn(TicketDetailModel* self) {
  auto got = co_await async::attempt(self->fetch());
  const auto& failure = got.failure();
  auto data = got ? extractData(*got) : std::nullopt;
  // An answer without a ticket in it is a failed load too: waiting on would only show the
  // spinner for good.
  if (failure || !data || !data->is_object()) {
    const std::string fallback = self->_translate("common.load_failed");
    const std::string message = failure ? self->_panel.extractErrorMessage(failure, fallback) : fallback;
    self->loading = false;
    // The error is kept only when there is no ticket to show. Once one is loaded, a failed reload
    // gives just the toast and the conversation stays.
    if (!self->ticket) self->loadError = message;
    self->changed();
    self->_toasts.error(message);
    co_return;
  }
  self->loadError.reset();
  // Has to come before the next line, which moves the data away.
  self->messages = messagesOf(*data);
  self->ticket = std::move(*data);
  self->loading = false;
  self->changed();
  if (self->_scrollToEnd) self->_scrollToEnd();
  self->startPolling();
}

async::Task<void> TicketDetailModel::pollIn(TicketDetailModel* self) {
  auto got = co_await async::attempt(self->fetch());
  // A failed poll is silent; the next tick tries again.
  auto data = got ? extractData(*got) : std::nullopt;
  // A poll that ends after a successful close shows nothing.
  if (!self->polling() || !data || !data->is_object()) co_return;
  auto fresh = messagesOf(*data);
  // Only a new message count redraws: a change of status or subject alone waits for the next load.
  if (fresh.size() == self->messages.size()) co_return;
  // Replaces messages and ticket together, so the status and title also catch up when the count
  // changed: going from 3 messages to 4 updates them all.
  self->messages = std::move(fresh);
  self->ticket = std::move(*data);
  self->changed();
  if (self->_scrollToEnd) self->_scrollToEnd();
}

void TicketDetailModel::send(std::string text, Done clearField) {
  if (sending) return;
  _scope.spawn(replyIn(this, std::move(text), std::move(clearField)), "ticket reply");
}

async::Task<void> TicketDetailModel::reply(std::string text, Done clearField) {
  return replyIn(this, std::move(text), std::move(clearField));
}

async::Task<void> TicketDetailModel::replyIn(TicketDetailModel* self, std::string text, Done clearField) {
  std::string message(trimText(text));
  // An empty message is dropped without a toast, and so is a second reply while one is on its way.
  if (message.empty() || self->sending) co_return;
  self->sending = true;
  self->changed();
  nlohmann::json body = {{"id", self->id}, {"message", message}};
  auto sent = co_await async::attempt(self->_panel.api().post("user/ticket/reply", std::move(body)));
  const auto& failure = sent.failure();
  if (failure) {
    // The field keeps its text for another try.
    self->_toasts.error(self->_panel.extractErrorMessage(failure, self->_translate("ticket.send_failed")));
  } else {
    // The field is cleared as soon as the panel has taken the message, without waiting for the
    // reload.
    if (clearField) clearField();
    // sending stays set through the reload, so the next reply can start only after it has ended. A
    // failed reload shows its own toast and does not throw, so the flag is still cleared below.
    co_await loadIn(self);
  }
  self->sending = false;
  self->changed();
}

void TicketDetailModel::closeTicket() {
  if (closing) return;
  _scope.spawn(closeIn(this), "ticket close");
}

async::Task<void> TicketDetailModel::close() { return closeIn(this); }

async::Task<void> TicketDetailModel::closeIn(TicketDetailModel* self) {
  if (self->closing) co_return;
  self->closing = true;
  self->changed();
  nlohmann::json body = {{"id", self->id}};
  auto sent = co_await async::attempt(self->_panel.api().post("user/ticket/close", std::move(body)));
  const auto& failure = sent.failure();
  if (failure) {
    self->_toasts.error(self->_panel.extractErrorMessage(failure, self->_translate("ticket.close_failed")));
    // Only a failure clears the flag; after a success it stays set, which keeps a second close
    // from being sent while the page goes.
    self->closing = false;
    self->changed();
    co_return;
  }
  // Stops the timer before the page is told to go, so no new poll starts for a closed ticket.
  self->_pollTimer.reset();
  self->_toasts.success(self->_translate("ticket.status_closed"));
  // The page goes, and this model with it.
  auto closePage = self->_closePage;
  // Runs a local copy because the member would be destroyed with the model while its own call is
  // still running.
  if (closePage) closePage();
}

}  // namespace client
