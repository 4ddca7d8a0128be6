#pragma once
// The settings tab of the dashboard: the account data of the signed-in user, the appearance
// (theme, interface scale, language), the routing-mode card, more information (website,
// update check, debug log), logging out and the version line, in one list with
// pull-to-refresh. It renders what its model holds; taps go to the model or open other pages.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "client/components/app_card.h"
#include "client/components/pressable.h"
#include "client/components/pull_to_refresh_list.h"
#include "client/components/settings_action_tile.h"
#include "client/components/settings_info_tile.h"
#include "client/controllers/dashboard_view_model.h"
#include "client/controllers/settings/settings_page_model.h"
#include "client/screens/dash/dashboard_tab.h"
#include "client/screens/settings/locale_flag.h"
#include "client/screens/settings/renewal_switch.h"
#include "client/screens/settings/routing_mode_card.h"
#include "client/screens/settings/segmented_control.h"
#include "client/services/app_toast.h"
#include "client/services/desktop_channels.h"
#include "client/services/observable.h"
#include "client/services/theme_prefs.h"
#include "client/services/translate.h"
#include "platform/async/scope.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/page.h"
#include "platform/ui/scoped_connection.h"

namespace client {

class AppContext;
class PanelClient;
class UiScale;

// Where the settings page leads. The account and commerce pages are made by their own makers;
// a row whose maker is unset takes no taps.
struct SettingsRoutes {
  Translate translate;
  // Where the settings page and the pages it leads to show their outcomes.
  Toasts toasts;
  // A new sign-in screen, for after logging out.
  std::function<std::unique_ptr<ui::Page>()> signIn;
  std::function<std::unique_ptr<ui::Page>()> orders, tickets, invite, sessions;
  // The debug-log page.
  std::function<std::unique_ptr<ui::Page>()> debugLog;
  // The top-up and gift-card sheets; `onDone` reloads the account data after a payment.
  std::function<void(Gtk::Widget& context, std::function<void()> onDone)> deposit, redeem;
};

class SettingsPage : public DashboardTab, public SettingsPageHooks {
 public:
  // `panel` serves the account data and the rows' panel requests, `engine` the routing-mode card
  // and the pages it opens, `prefs` their settings and the language choice, `session` the
  // log-out; `theme` and `scale` the appearance pickers, `desktop` the main window a new scale
  // resizes and the browser for links (either may be unset), `updates` the update row.
  SettingsPage(PanelClient& panel, SettingsRoutes routes, SettingsEngine& engine, prefs::Store& prefs,
               std::unique_ptr<SettingsSession> session, ThemePrefs& theme, UiScale& scale,
               const DesktopChannels& desktop, UpdateChecker& updates);
  ~SettingsPage() override;

  Gtk::Widget& widget() override { return _root; }
  void followScope(async::Scope& dashboard) override { _scope.follow(dashboard); }
  SettingsPageModel& model() { return *_model; }
  PullToRefreshList& list() { return _list; }
  // The card of the routing-mode section goes here; the section shows once it has one.
  Gtk::Box& proxyPreferenceSlot() { return _proxySlot; }

  void loadClashMode() override;

  // What the rows' taps do, for the view and for tests.
  void openChangePassword();
  void confirmLogout();
  void openLanguagePage();

 private:
  struct Keyed {
    Gtk::Label* label;
    std::string key;
  };

  Gtk::Label& sectionLabel(const std::string& key);
  void bind(Gtk::Label& label, const std::string& key);
  Gtk::Widget& divider();
  void buildAccountCard();
  void buildAppearanceCard();
  void buildMoreInfoCard();
  void push(std::unique_ptr<ui::Page> page);
  void setTexts();
  void render();
  void selectScale(int index);

  static async::Task<void> setScale(SettingsPage* self, std::optional<double> value);
  static async::Task<void> runLogout(SettingsPage* self);

  PanelClient& _panel;
  SettingsRoutes _routes;
  SettingsEngine& _engine;
  prefs::Store& _prefs;
  std::unique_ptr<SettingsSession> _session;
  ThemePrefs& _theme;
  UiScale& _scale;
  WindowControl* _window;
  // Before the model: the model's refreshes run the card's reading of the routing mode.
  std::unique_ptr<RoutingModeCard> _routingCard;
  std::unique_ptr<SettingsPageModel> _model;
  std::vector<Keyed> _keyed;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  PullToRefreshList _list;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _title, _subtitle;
  AppCard _accountCard;
  Gtk::Box _accountRows{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<SettingsInfoTile> _email;
  std::unique_ptr<SettingsInfoTile> _balanceInfo;
  Gtk::Label* _balanceValue = nullptr;
  std::unique_ptr<RenewalSwitch> _renewal;
  std::vector<std::unique_ptr<SettingsActionTile>> _actionTiles;
  Gtk::Label _hint;
  AppCard _appearanceCard;
  std::unique_ptr<SegmentedControl> _themePicker, _scalePicker;
  std::unique_ptr<LocaleFlag> _flag;
  Gtk::Label _languageName;
  Gtk::Label* _proxyLabel = nullptr;
  Gtk::Box _proxySlot{Gtk::ORIENTATION_VERTICAL};
  AppCard _moreInfoCard;
  std::unique_ptr<SettingsActionTile> _website, _update, _debugLog;
  Gtk::Widget* _debugDivider = nullptr;
  Pressable _logoutTap;
  AppCard _logoutCard;
  Gtk::Label _logoutLabel;
  Pressable _versionTap;
  Gtk::Label _version;
  Observable<ThemeMode>::Subscription _themeSub;
  Observable<double>::Subscription _scaleSub;
  l10n::LocaleSubscription _localeSub;
  // Last, so that its coroutines stop before the members they use go.
  async::Scope _scope;
};

// The dashboard's maker of its settings tab, on the program's own services.
std::unique_ptr<DashboardTab> makeSettingsPage(SettingsRoutes routes, AppContext& context);

}  // namespace client
