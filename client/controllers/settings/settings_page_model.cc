/*
 * Runs the settings page's account side: it loads the user's data from the panel and carries out
 * the renewal switch, the website link, the update check and the logout. The tap methods start
 * work in the page's scope without waiting, while their awaitable counterparts go through
 * joined(); both lead to the same static coroutine that does the work. Those coroutines write the
 * model's fields and call changed() so that the view redraws. Panel failures are caught on the way
 * and end in the log or a toast, so the loading and saving marks are cleared again.
 */
#include "client/controllers/settings/settings_page_model.h"

#include <exception>
#include <stdexcept>

#include "app_info/app_info.h"
#include "client/controllers/purchase/order_payment.h"
#include "client/models/format_money.h"
#include "client/models/json_readers.h"
#include "client/services/app_logger.h"
#include "client/services/panel_client.h"
#include "client/services/update_checker.h"
#include "client/services/url_opener.h"
#include "platform/async/attempt.h"
#include "platform/async/failure.h"
#include "platform/async/when_all.h"

namespace client {
namespace {

using Row = SettingsPageModel::AccountRow;

// A member that is missing or null is none; a present one of another type is a fault of the
// answer.
std::optional<std::string> textMember(const nlohmann::json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(std::string("user/info: ") + key + " is not a text");
  return it->get<std::string>();
}

std::optional<int64_t> numberMember(const nlohmann::json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_unsigned()) return static_cast<int64_t>(it->get<uint64_t>());
  if (it->is_number_float()) {
    // The range test must come before the cast, because converting NaN or a double beyond int64_t
    // is undefined. `v != v` holds only for NaN, and 9.2e18 lies just under the int64_t limit of
    // about 9.22e18.
    double v = it->get<double>();
    // Out of range is a value the page cannot show, not a broken answer: it reads as missing.
    if (v != v || v > 9.2e18 || v < -9.2e18) return std::nullopt;
    // The cast drops the fraction: 12.9 becomes 12.
    return static_cast<int64_t>(v);
  }
  throw std::runtime_error(std::string("user/info: ") + key + " is not a number");
}

// An answer whose data is absent or no object ends without an error and leaves the fields as they
// were.
async::Task<void> readUserInfo(SettingsPageModel* self, PanelClient* panel) {
  http::Response answer = co_await panel->api().get("user/info");
  std::optional<nlohmann::json> data = extractData(answer);
  if (data && data->is_object()) {
    // Read all three before changing any, so that a faulty answer changes nothing.
    auto email = textMember(*data, "email");
    auto balance = json_read::inRange(numberMember(*data, "balance"), 0, json_read::kMaxFen);
    auto renewal = numberMember(*data, "auto_renewal");
    self->email = email;
    self->balance = balance;
    // An empty optional compared with 1 is false, so a missing or null member reads as off, as
    // does a number other than 1.
    self->autoRenewal = renewal == 1;
  }
}

async::Task<void> openQuickLoginLink(PanelClient* panel, UrlOpener* browser) {
  http::Response answer = co_await panel->api().post("passport/auth/getQuickLoginUrl");
  std::optional<nlohmann::json> data = extractData(answer);
  // A sign-in link goes to the browser only as a web address, and never into the log.
  if (data && data->is_string() && isWebLink(data->get<std::string>())) {
    // The link is copied into the coroutine's own frame, where it stays alive until the wait for
    // openUrl() is over.
    std::string link = data->get<std::string>();
    co_await openUrl(browser, link);
  } else if (data && data->is_string() && !data->get<std::string>().empty()) {
    appLogger.w("[Settings] the panel's sign-in link is not a web address; not opened");
  }
}

// One guard for both: a proxy that cannot be cleared leaves the core running.
async::Task<void> shutDownEngine(SettingsSession* session) {
  // The proxy goes first: a system proxy still pointing at a stopped core would cut off the
  // programs that use it.
  co_await session->clearSystemProxy();
  co_await session->stopCore();
}

}  // namespace

// A setting that is none equals no text, so with all three unknown the rows are email, balance,
// orders, invite, password and sessions. "XBoard" with tickets set to "true" gives email, balance,
// giftCard, orders, tickets, invite and password.
std::vector<SettingsPageModel::AccountRow> SettingsPageModel::accountRows(
    const std::optional<std::string>& backendType, const std::optional<std::string>& showTrafficLog,
    const std::optional<std::string>& showTicket) {
  const bool xiao = backendType == "XiaoV2Board";
  const bool xboard = backendType == "XBoard";
  std::vector<Row> rows{Row::email, Row::balance};
  if (xiao || xboard) rows.push_back(Row::giftCard);
  if (xiao) rows.push_back(Row::autoRenewal);
  rows.push_back(Row::orders);
  if (showTrafficLog == "true") rows.push_back(Row::trafficLog);
  if (showTicket == "true") rows.push_back(Row::tickets);
  rows.push_back(Row::invite);
  rows.push_back(Row::password);
  if (!xboard) rows.push_back(Row::sessions);
  return rows;
}

bool SettingsPageModel::hasTopUp(const std::optional<std::string>& backendType) {
  return backendType == "XiaoV2Board";
}

// The listener only starts a load in the page's scope and does not wait for it; the number it is
// handed is not used.
SettingsPageModel::SettingsPageModel(PanelClient& panel, SettingsSession& session, UpdateChecker& updates,
                                     Translate translate, Toasts toasts, UrlOpener* browser)
    : _panel(panel), _browser(browser), _session(session), _updates(updates), _translate(std::move(translate)),
      _toasts(toasts) {
  // A bought plan or a balance spent elsewhere (the plans tab, the order pages): read again, as
  // after the top-up and gift-card sheets.
  _ordersCompleted = _panel.purchases().completedOrders().listen([this](int) { _scope.spawn(loadUserInfoIn(this), "settings user info"); });
}

// The members are destroyed after this body. With the callback gone, a changed() call made
// meanwhile no longer reaches the view.
SettingsPageModel::~SettingsPageModel() { _onChanged = nullptr; }

void SettingsPageModel::changed() {
  if (_onChanged) {
    // Called through a copy, since the callback may replace _onChanged, and a std::function must
    // not be destroyed while it runs.
    auto fn = _onChanged;
    fn();
  }
}

// The work belongs to _scope and not to the caller, who only waits for it; it therefore ends with
// the page's scope like the work the tap methods start.
async::Task<void> SettingsPageModel::joined(async::Task<void> work) {
  async::Shared<void> running = _scope.start(std::move(work));
  co_await running;
}

// Three separate starts, so that a slow panel answer does not hold back the version line or the
// routing mode.
void SettingsPageModel::open() {
  _scope.spawn(loadUserInfoIn(this), "settings user info");
  _scope.spawn(loadDeviceInfo(), "settings device info");
  _scope.spawn(loadClashMode(), "settings clash mode");
}

async::Task<void> SettingsPageModel::loadUserInfo() { return joined(loadUserInfoIn(this)); }

// A failure becomes an outcome here, so loadingUser is cleared either way and the earlier values
// stay. The flag is not set again on a reload: the old values remain visible until new ones
// arrive.
async::Task<void> SettingsPageModel::loadUserInfoIn(SettingsPageModel* self) {
  async::Outcome<void> read = co_await async::attempt(readUserInfo(self, &self->_panel));
  // No message: the hint under the card says what to do.
  if (!read) appLogger.d("[Settings] user info failed: " + read.describe());
  self->loadingUser = false;
  self->changed();
}

async::Task<void> SettingsPageModel::loadDeviceInfo() {
  appVersion = app_info::version();
  platformLabel = "linux";
  changed();
  // Nothing is waited for; the co_return makes this a coroutine, so that open() can spawn it like
  // the other loads.
  co_return;
}

async::Task<void> SettingsPageModel::loadClashMode() {
  if (!_clashModeLoader) co_return;
  // The copy lives in this coroutine's frame. If the loader is a lambda coroutine, its captures
  // live in the function object, which must last until the task ends even when _clashModeLoader is
  // replaced.
  auto loader = _clashModeLoader;
  co_await loader();
}

async::Task<void> SettingsPageModel::refresh() { return joined(refreshIn(this)); }

// Both loads are handed over together, so the refresh waits for the two as one and not for one
// after the other.
async::Task<void> SettingsPageModel::refreshIn(SettingsPageModel* self) {
  std::vector<async::Task<void>> both;
  both.push_back(loadUserInfoIn(self));
  both.push_back(self->loadClashMode());
  co_await async::whenAll(std::move(both));
}

// autoRenewal is dereferenced below, so autoRenewalTappable() must be false while the value is
// unknown.
void SettingsPageModel::tapAutoRenewal() {
  if (!autoRenewalTappable()) return;
  _scope.spawn(setAutoRenewalIn(this, !*autoRenewal), "settings auto renewal");
}

async::Task<void> SettingsPageModel::setAutoRenewal(bool value) { return joined(setAutoRenewalIn(this, value)); }

async::Task<void> SettingsPageModel::setAutoRenewalIn(SettingsPageModel* self, bool value) {
  // A second change during a running one is dropped, not queued. The flag is set before the first
  // wait, so a later call finds it.
  if (self->savingAutoRenewal) co_return;
  self->savingAutoRenewal = true;
  self->changed();
  // The panel takes 1 or 0 here, the same form readUserInfo() reads back.
  nlohmann::json body = {{"auto_renewal", value ? 1 : 0}};
  auto saved = co_await async::attempt(self->_panel.api().post("user/update", std::move(body)));
  // The switch moves only when the panel reports the new value (a reload keeps its own failure).
  if (saved) co_await loadUserInfoIn(self);
  if (!saved) self->_toasts.error(self->_panel.extractErrorMessage(saved.failure(), self->_translate("common.submit_failed")));
  // Cleared only after the reload, so that no further change starts from the old value.
  self->savingAutoRenewal = false;
  self->changed();
}

void SettingsPageModel::tapWebsite() { _scope.spawn(openWebsiteIn(this), "settings website"); }

async::Task<void> SettingsPageModel::openWebsite() { return joined(openWebsiteIn(this)); }

// A configured address is opened directly, and a failure there is only logged. Without one, the
// panel is asked for a sign-in link; that takes a request, so the row is marked busy and a failure
// shows as a toast.
async::Task<void> SettingsPageModel::openWebsiteIn(SettingsPageModel* self) {
  std::string url = self->_panel.cfg("website_url").value_or("");
  if (!url.empty()) {
    async::Outcome<void> opened = co_await async::attempt(openUrl(self->_browser, url));
    if (!opened) appLogger.w("[Settings] opening the website failed: " + opened.describe());
    co_return;
  }
  self->busyAction = "website";
  self->changed();
  async::Outcome<void> opened = co_await async::attempt(openQuickLoginLink(&self->_panel, self->_browser));
  if (!opened) {
    appLogger.d("Failed to fetch website URL: " + opened.describe());
    self->_toasts.error(self->_panel.extractErrorMessage(opened.failure(), self->_translate("settings.open_failed")));
  }
  // Reached after success and failure alike, because attempt() has turned a throw into an outcome.
  self->busyAction.reset();
  self->changed();
}

void SettingsPageModel::tapCheckUpdate() { _scope.spawn(checkUpdateIn(this), "settings update check"); }

async::Task<void> SettingsPageModel::checkUpdate() { return joined(checkUpdateIn(this)); }

async::Task<void> SettingsPageModel::checkUpdateIn(SettingsPageModel* self) {
  self->busyAction = "update";
  self->changed();
  // The check is awaited in the page's scope, which stops when the page leaves: asked only then.
  ScreenContext context = [self] { return !self->_scope.stopped(); };
  co_await self->_updates.manualCheck(self->_panel, std::move(context), self->_toasts);
  self->busyAction.reset();
  self->changed();
}

// Taps below unlockTaps only count; the one that reaches it unlocks the row and shows the toast.
// Later taps return at once, so the toast does not come again.
void SettingsPageModel::tapVersion() {
  if (debugLogUnlocked) return;
  ++versionTapCount;
  if (versionTapCount < unlockTaps) return;
  debugLogUnlocked = true;
  changed();
  _toasts.info(_translate("settings.debug_log_unlocked"));
}

async::Task<void> SettingsPageModel::handleLogout() { return joined(logoutIn(this)); }

// Each step is attempted on its own, so that a core that will not stop or a failed support reset
// does not keep the user signed in. Only a failure of logout() itself is shown; a failed shutdown
// goes to the log.
async::Task<void> SettingsPageModel::logoutIn(SettingsPageModel* self) {
  async::Outcome<void> shutDown = co_await async::attempt(shutDownEngine(&self->_session));
  if (!shutDown) appLogger.w("[Settings] logout: engine shutdown failed: " + shutDown.describe());
  (void)co_await async::attempt(self->_session.supportReset());
  async::Outcome<void> loggedOut = co_await async::attempt(self->_session.logout());
  if (loggedOut) co_return;
  appLogger.w("[Settings] logout failed: " + loggedOut.describe());
  // The sign-in screen follows either way; the user is told that something stayed on disk
  // until the next start removes it.
  self->_toasts.warning(self->_translate("settings.logout_incomplete"));
}

std::string SettingsPageModel::emailText() const {
  if (loadingUser) return _translate("common.loading");
  return email.value_or("\u2014");
}

// An unknown balance shows a dash, while a balance of zero is a known value and is formatted as an
// amount.
std::string SettingsPageModel::balanceText() const {
  if (loadingUser) return _translate("common.loading");
  if (!balance) return "\u2014";
  return formatYuan(*balance);
}

// A hint appears once loading is over and the email or the balance is missing. With the email
// known, no balance and a connection, it is "settings.pull_reload_account".
std::optional<std::string> SettingsPageModel::hintKey(bool offline) const {
  if (loadingUser || (email && balance)) return std::nullopt;
  return offline ? "network.offline_mode" : "settings.pull_reload_account";
}

bool SettingsPageModel::showsDebugLogRow(const std::optional<std::string>& showDebugLog) const {
  return showDebugLog == "true" || debugLogUnlocked;
}

// Empty until loadDeviceInfo() has set the version; then "1.2.3" gives "linux · v1.2.3".
std::string SettingsPageModel::versionLine() const {
  if (appVersion.empty()) return "";
  return platformLabel + " \u00B7 v" + appVersion;
}

}  // namespace client
