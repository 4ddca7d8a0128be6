/*
 * Loads the account's sessions, orders and describes them, and ends one on request. A load takes
 * the session id out of the stored token, fetches the panel's object keyed by session id, and
 * marks the row whose key equals that id as current. A failed fetch is not thrown by loadIn: it
 * lands in error, and the old list stays. load() and remove() start their work on _scope and await
 * the shared result, so the work belongs to the model and not to the waiting caller.
 */
#include "client/controllers/account/sessions_model.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "client/controllers/account/panel_call.h"
#include "client/models/json_readers.h"
#include "client/services/base64.h"
#include "client/services/panel_client.h"
#include "platform/async/attempt.h"
#include "platform/json/bounded_json.h"

namespace client {
namespace {

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 characters pass through
// untouched.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return text;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string textOr(const nlohmann::json& value) { return value.is_null() ? "" : json_read::textForm(value); }

// Accepts the time as a number or as decimal text. Anything else gives 0, which sorts behind the
// known times.
int64_t loginTime(const nlohmann::json& value) {
  if (value.is_number()) return json_read::truncateReal(value.get<double>()).value_or(0);
  if (value.is_string()) return json_read::parseInteger(value.get_ref<const std::string&>()).value_or(0);
  return 0;
}

}  // namespace

SessionsModel::SessionsModel(PanelClient& panel, Translate translate, Toasts toasts)
    : _panel(panel), _translate(std::move(translate)), _toasts(toasts) {}

void SessionsModel::changed() { notify(_onChanged); }

// Expects the three dot-separated parts of a JWT and reads "session" from the middle one. A wrong
// number of dots, bad base64, a payload that is no object or an id that is no string all give
// none, and then no row is marked as current.
std::optional<std::string> SessionsModel::currentSessionIdFromToken(const std::optional<std::string>& token) {
  if (!token) return std::nullopt;
  const std::string& t = *token;
  size_t first = t.find('.');
  if (first == std::string::npos) return std::nullopt;
  size_t second = t.find('.', first + 1);
  if (second == std::string::npos || t.find('.', second + 1) != std::string::npos) return std::nullopt;
  std::string part = t.substr(first + 1, second - first - 1);
  // The token uses the URL-safe alphabet without padding, while the decoder is given the standard
  // one with it. A part of 22 characters, for example, gets two "=" to reach 24.
  for (char& c : part) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  while (part.size() % 4 != 0) part.push_back('=');
  auto bytes = base64DecodeStrict(part);
  if (!bytes) return std::nullopt;
  // The parse also refuses text that is not UTF-8.
  nlohmann::json payload = bounded_json::parse(*bytes);
  if (payload.is_discarded() || !payload.is_object()) return std::nullopt;
  const auto& session = json_read::member(payload, "session");
  if (!session.is_string()) return std::nullopt;
  return session.get<std::string>();
}

std::vector<ActiveSession> SessionsModel::parse(const std::optional<nlohmann::json>& data,
                                                const std::optional<std::string>& currentId) {
  std::vector<ActiveSession> out;
  // Missing data or data of another shape gives an empty list, not an error.
  if (!data || !data->is_object()) return out;
  for (auto it = data->begin(); it != data->end(); ++it) {
    ActiveSession s;
    s.sessionId = it.key();
    const nlohmann::json& value = it.value();
    // An entry whose value is no object still makes a row: its key is the id, which is all that
    // remove() needs.
    if (value.is_object()) {
      s.loginAt = loginTime(json_read::member(value, "login_at"));
      s.ip = textOr(json_read::member(value, "ip"));
      s.userAgent = textOr(json_read::member(value, "ua"));
    }
    s.isCurrent = currentId && *currentId == s.sessionId;
    out.push_back(std::move(s));
  }
  // The current session comes first whatever its age, then the newest login. With the current one
  // at 100 and others at 200 and 300, the order is 100, 300, 200. Equal times keep the order in
  // which the object was walked.
  std::stable_sort(out.begin(), out.end(), [](const ActiveSession& a, const ActiveSession& b) {
    if (a.isCurrent != b.isCurrent) return a.isCurrent;
    return a.loginAt > b.loginAt;
  });
  return out;
}

DeviceDescription SessionsModel::describeUa(const std::string& userAgent, const Translate& translate,
                                            const PanelClient& panel) {
  std::string ua = lower(userAgent);
  std::string own = lower(panel.cfg("ua").value_or(""));
  // The slash makes the whole product name match: "foo" fits "foo/1.2" but not "foobar/1.2". An
  // empty setting must not count, or any text starting with "/" would pass as this client.
  bool ownClient = !own.empty() && ua.rfind(own + "/", 0) == 0;
  DeviceIcon icon = DeviceIcon::otherDevices;
  std::string platform;
  // The order of the tests matters: Android browsers also name Linux, and iPhone browsers say
  // "like Mac OS X", so the mobile systems have to be tried before the desktop ones.
  if (contains(ua, "android")) {
    icon = DeviceIcon::androidPhone, platform = "Android";
  } else if (contains(ua, "iphone") || contains(ua, "ipad") || contains(ua, " ios ")) {
    icon = DeviceIcon::iphone, platform = "iOS";
  } else if (contains(ua, "windows")) {
    icon = DeviceIcon::desktop, platform = "Windows";
  } else if (contains(ua, "macos") || contains(ua, "macintosh") || contains(ua, "mac os")) {
    icon = DeviceIcon::laptop, platform = "macOS";
  } else if (contains(ua, "linux")) {
    icon = DeviceIcon::computer, platform = "Linux";
  }
  if (ownClient) {
    std::string label = panel.cfg("title").value_or("");
    if (!platform.empty()) label += " · " + platform;
    return {icon, label};
  }
  if (ua.empty()) return {DeviceIcon::otherDevices, translate("sessions.unknown_device")};
  std::string label = translate("sessions.browser");
  if (!platform.empty()) label = platform + " · " + label;
  // Only a text with "mozilla" in it gets the platform's icon; others keep the platform in the
  // label but show the general icon.
  return {contains(ua, "mozilla") ? icon : DeviceIcon::otherDevices, label};
}

std::string SessionsModel::formatTime(int64_t unixSeconds) { return localTime(unixSeconds); }

void SessionsModel::open() { _scope.spawn(loadIn(this), "active sessions"); }

async::Task<void> SessionsModel::load() {
  async::Shared<void> running = _scope.start(loadIn(this));
  co_await running;
  // loadIn keeps a failed request in error, so it is turned into an exception here for the caller
  // that waits.
  if (error) throw std::runtime_error("sessions not loaded");
}

async::Task<void> SessionsModel::loadIn(SessionsModel* self) {
  self->loading = true;
  self->error.reset();
  self->changed();
  std::optional<std::string> token = co_await self->_panel.getAuthToken();
  auto current = currentSessionIdFromToken(token);
  auto got = co_await async::attempt(self->_panel.api().get("user/getActiveSession"));
  const auto& failure = got.failure();
  std::vector<ActiveSession> fresh;
  // A successful answer without usable data leaves fresh empty, and the list is then emptied,
  // unlike after a failure.
  if (got) fresh = parse(extractData(*got), current);
  if (failure) {
    self->error = FailureText(self->_panel, failure, self->_translate, "common.load_failed");
  } else {
    self->sessions = std::move(fresh);
  }
  self->loading = false;
  self->changed();
}

async::Task<bool> SessionsModel::remove(std::string sessionId) {
  async::Shared<bool> running = _scope.start(removeIn(this, std::move(sessionId)));
  co_return co_await running;
}

async::Task<bool> SessionsModel::removeIn(SessionsModel* self, std::string sessionId) {
  // The id is copied into the body because it is needed again after the request to find the row.
  nlohmann::json body = {{"session_id", sessionId}};
  auto sent = co_await async::attempt(self->_panel.api().post("user/removeActiveSession", std::move(body)));
  const auto& failure = sent.failure();
  // Only an explicit false is a refusal; any other answer ended the session.
  auto data = sent ? extractData(*sent) : std::nullopt;
  bool refused = data && data->is_boolean() && !data->get<bool>();
  std::string fallback = self->_translate("sessions.remove_failed");
  if (failure || refused) {
    // A refusal carries no exception to read a message from, so it shows the general text.
    self->_toasts.error(failure ? self->_panel.extractErrorMessage(failure, fallback) : fallback);
    co_return false;
  }
  // Looks the row up by id after the wait, since a load may have replaced the list meanwhile. The
  // list is not fetched again.
  std::erase_if(self->sessions, [&](const ActiveSession& s) { return s.sessionId == sessionId; });
  self->changed();
  self->_toasts.success(self->_translate("sessions.removed"));
  co_return true;
}

}  // namespace client
