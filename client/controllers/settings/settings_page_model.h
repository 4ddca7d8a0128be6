#pragma once
// The logic of the settings page: the account data from the panel, the auto-renewal switch, the
// website and update rows, the version line whose taps unlock the debug log, and the steps of
// logging out. No GTK: the view reads the fields and is told of changes. Its work stops when
// it goes with its page, so no result reaches a closed page.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/controllers/settings/settings_session.h"
#include "client/services/app_toast.h"
#include "client/services/observable.h"
#include "client/services/translate.h"
#include "client/services/update_checker.h"
#include "client/services/url_opener.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

class SettingsPageModel {
 public:
  // The rows of the account card, in the order they are drawn.
  enum class AccountRow { email, balance, giftCard, autoRenewal, orders, trafficLog, tickets, invite, password, sessions };

  static constexpr int unlockTaps = 10;

  // Which rows the panel flavour and the build's switches give; each compared as exact text.
  static std::vector<AccountRow> accountRows(const std::optional<std::string>& backendType,
                                             const std::optional<std::string>& showTrafficLog,
                                             const std::optional<std::string>& showTicket);
  // Only the XiaoV2Board panel tops up from the balance row.
  static bool hasTopUp(const std::optional<std::string>& backendType);

  // `updates` answers the update row.
  // Links go to `browser`; outcomes show on `toasts`.
  SettingsPageModel(PanelClient& panel, SettingsSession& session, UpdateChecker& updates, Translate translate,
                    Toasts toasts, UrlOpener* browser);
  ~SettingsPageModel();
  SettingsPageModel(const SettingsPageModel&) = delete;
  SettingsPageModel& operator=(const SettingsPageModel&) = delete;

  // Told after every change of the fields below.
  void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }
  // The routing-mode section's reading of the mode; refreshes run it beside the account data.
  void setClashModeLoader(std::function<async::Task<void>()> loader) { _clashModeLoader = std::move(loader); }

  std::optional<std::string> email;
  std::optional<int64_t> balance;  // fen
  std::optional<bool> autoRenewal;
  bool savingAutoRenewal = false;
  bool loadingUser = true;
  std::optional<std::string> busyAction;  // "website" or "update"
  std::string appVersion;
  std::string platformLabel;
  int versionTapCount = 0;
  bool debugLogUnlocked = false;

  // Opening the page: the account data, the version, the routing mode; none waited for.
  void open();

  async::Task<void> loadUserInfo();
  async::Task<void> loadDeviceInfo();
  async::Task<void> loadClashMode();
  // Pull-to-refresh: the account data and the routing mode at once; ends when both have.
  async::Task<void> refresh();
  async::Task<void> setAutoRenewal(bool value);
  async::Task<void> openWebsite();
  async::Task<void> checkUpdate();
  // The log-out steps before the sign-in screen: proxy and core, support, session. Never fails.
  async::Task<void> handleLogout();

  // Tap handlers; they return at once.
  void tapAutoRenewal();
  void tapWebsite();
  void tapCheckUpdate();
  void tapVersion();

  // What the view shows.
  std::string emailText() const;
  std::string balanceText() const;
  // The hint under the account card, or none.
  std::optional<std::string> hintKey(bool offline) const;
  bool showsDebugLogRow(const std::optional<std::string>& showDebugLog) const;
  // "linux · v1.2.3", or "" before the version is known.
  std::string versionLine() const;
  bool autoRenewalTappable() const { return autoRenewal.has_value() && !savingAutoRenewal; }

  // Follows the scope of the screen or sheet that shows it, so that its work ends there.
  async::Scope& scope() { return _scope; }

 private:
  static async::Task<void> loadUserInfoIn(SettingsPageModel* self);
  static async::Task<void> setAutoRenewalIn(SettingsPageModel* self, bool value);
  static async::Task<void> openWebsiteIn(SettingsPageModel* self);
  static async::Task<void> checkUpdateIn(SettingsPageModel* self);
  static async::Task<void> refreshIn(SettingsPageModel* self);
  static async::Task<void> logoutIn(SettingsPageModel* self);
  // Runs the work in this model's scope and waits for it, so that it stops with the page
  // whoever waits.
  async::Task<void> joined(async::Task<void> work);
  void changed();

  PanelClient& _panel;
  UrlOpener* _browser;
  SettingsSession& _session;
  UpdateChecker& _updates;
  Translate _translate;
  Toasts _toasts;
  std::function<void()> _onChanged;
  std::function<async::Task<void>()> _clashModeLoader;
  Observable<int>::Subscription _ordersCompleted;
  // Last, so that its coroutines stop before the members they use go.
  async::Scope _scope;
};

}  // namespace client
