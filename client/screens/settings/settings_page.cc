/*
 * Builds the settings screen as one scrolling column of cards and keeps it in step with the model,
 * the preferences and the language. The constructor creates the widgets once, mostly with empty
 * texts; after that setTexts() fills in what depends on the language and render() what depends on
 * state. Changes of the model, theme or scale lead to render(), and a change of language leads to
 * setTexts(), which ends in render(). Taps go to the model, push a page, or start a task in the
 * page's scope, and the result comes back through those same notifications. Both refresh functions
 * use the pickers and tiles directly, so the cards must be built before either runs.
 */
#include "client/screens/settings/settings_page.h"

#include <cmath>

#include <gtkmm/separator.h>

#include "client/app_context.h"
#include "client/components/key_control.h"
#include "client/components/text_wrap.h"
#include "client/config.h"
#include "client/controllers/settings/language_options.h"
#include "client/screens/settings/change_password_sheet.h"
#include "client/screens/settings/language_page.h"
#include "client/screens/settings/log_page.h"
#include "client/screens/settings/logout_sheet.h"
#include "client/screens/settings/traffic_log_page.h"
#include "client/services/desktop_window.h"
#include "client/services/panel_client.h"
#include "client/services/ui_scale.h"
#include "client/services/window_control.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

using Row = SettingsPageModel::AccountRow;

// The position in this array is the segment's index in the theme picker, so the keys below must
// keep the same order. The picker's label count and the loop in render() are both written as 3 and
// have to change along with it.
constexpr ThemeMode kThemes[] = {ThemeMode::system, ThemeMode::light, ThemeMode::dark};
constexpr const char* kThemeKeys[] = {"settings.follow_system", "settings.light", "settings.dark"};
// Segment 0 is automatic; the others are the manual factors.
const std::vector<std::optional<double>>& scaleValues() {
  // The empty value must stay first: the scale picker's predicate treats index 0 as always
  // available and dereferences the others.
  static const std::vector<std::optional<double>> values = {std::nullopt, 1.0, 1.15, 1.3, 1.5};
  return values;
}

// Rounds because the product can fall just short: 1.15 * 100 is slightly under 115 in binary
// floating point, and a plain cast would show 114%.
std::string percent(double factor) { return std::to_string(static_cast<int>(std::lround(factor * 100))) + "%"; }

// Two empty values match, and an empty one never matches a number, so automatic stays distinct
// from a manual 1.0 even if both look alike on screen. The tolerance absorbs tiny differences
// between stored and listed factors.
bool sameFactor(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return !a && !b;
  return std::abs(*a - *b) < 1e-9;
}

std::string pageStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".settings-column { padding: " + s.px(16) + " " + s.px(16) + " " + s.px(110) + " " + s.px(16) + "; }\n";
  css += ".settings-title { font-size: " + s.px(28) + "; font-weight: 700; color: " + c.onSurface.css() + "; }\n";
  css += ".settings-subtitle { font-size: " + s.px(14) + "; color: " + c.onSurfaceVariant.css() +
         "; margin-top: " + s.px(4) + "; }\n";
  css += ".settings-section-label { font-size: " + s.px(12) + "; font-weight: 600; letter-spacing: " + s.px(0.5) +
         "; color: " + c.onSurfaceVariant.css() + "; margin: " + s.px(22) + " 0 " + s.px(8) + " " + s.px(4) + "; }\n";
  css += ".settings-divider { min-height: " + s.px(0.5) + "; background-color: " + c.outlineVariant.withAlpha(0.5).css() +
         "; margin-left: " + s.px(48) + "; }\n";
  css += ".settings-hint { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; margin: " + s.px(6) +
         " " + s.px(4) + " 0 " + s.px(4) + "; }\n";
  css += ".settings-logout { font-size: " + s.px(15) + "; font-weight: 600; color: " + c.error.css() + "; padding: " +
         s.px(14) + "; }\n";
  css += ".settings-logout-card { margin-top: " + s.px(16) + "; }\n";
  css += ".settings-version { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.withAlpha(0.5).css() +
         "; margin-top: " + s.px(16) + "; }\n";
  // A radius of half the minimum height, 13 of 26, gives round ends. The border, shadow and
  // background image are cleared so that the flat primary colour shows instead of the desktop
  // theme's button.
  css += "button.settings-pill { min-height: " + s.px(26) + "; padding: 0 " + s.px(12) + "; border-radius: " + s.px(13) +
         "; font-size: " + s.px(12) + "; border: none; box-shadow: none; background-image: none; background-color: " +
         c.primary.css() + "; color: " + c.onPrimary.css() + "; margin-left: " + s.px(8) + "; }\n";
  css += "button.settings-pill label { color: inherit; }\n";
  css += ".settings-language-name { font-size: " + s.px(14) + "; color: " + c.onSurfaceVariant.css() +
         "; margin: 0 " + s.px(4) + " 0 " + s.px(6) + "; }\n";
  return css;
}

// The static row for a balance with the top-up button, and the title-and-control rows of the
// appearance and auto-renewal settings.
SettingsTileRow& controlRow(const std::string& icon, const std::string& title, Gtk::Widget& end) {
  // A managed widget belongs to the container it is packed into, so callers keep no owner for it.
  // They pass an empty title and bind the label to a text key afterwards.
  auto* row = Gtk::make_managed<SettingsTileRow>(icon, title);
  row->setEnd(end);
  return *row;
}

}  // namespace

// The model is given *_session, so _session must be declared before _model in the class. The
// routes parameter is moved away early in this list, and what follows reads _routes instead.
SettingsPage::SettingsPage(PanelClient& panel, SettingsRoutes routes, SettingsEngine& engine, prefs::Store& prefs,
                           std::unique_ptr<SettingsSession> session, ThemePrefs& theme, UiScale& scale,
                           const DesktopChannels& desktop, UpdateChecker& updates)
    : _panel(panel),
      _routes(std::move(routes)),
      _engine(engine),
      _prefs(prefs),
      _session(std::move(session)),
      _theme(theme),
      _scale(scale),
      _window(desktop.window),
      _model(std::make_unique<SettingsPageModel>(_panel, *_session, updates, _routes.translate,
                                                   _routes.toasts, desktop.browser.get())),
      _list(_routes.translate, [this] { return _model->refresh(); }),
      _accountCard(std::nullopt),
      _appearanceCard(std::nullopt),
      _moreInfoCard(std::nullopt),
      _logoutTap([this] { confirmLogout(); }),
      _versionTap([this] { _model->tapVersion(); }) {
  // Runs once per process, however many times the page is created.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("settings-page", pageStyle);
    return true;
  }();
  (void)registered;
  _root.set_name("settings-page");
  _root.get_style_context()->add_class("app-page");
  _column.get_style_context()->add_class("settings-column");
  _list.set_name("settings-list");
  // What is packed into _column from here on appears on screen in the order of the calls, so the
  // build functions must be called in the order of the cards.
  _list.content().pack_start(_column, Gtk::PACK_SHRINK);
  _root.pack_start(_list, Gtk::PACK_EXPAND_WIDGET);

  _title.set_name("settings-title");
  _title.get_style_context()->add_class("settings-title");
  _title.set_xalign(0);
  bind(_title, "settings.title");
  _subtitle.get_style_context()->add_class("settings-subtitle");
  _subtitle.set_xalign(0);
  wrapText(_subtitle);
  bind(_subtitle, "settings.subtitle");
  _column.pack_start(_title, Gtk::PACK_SHRINK);
  _column.pack_start(_subtitle, Gtk::PACK_SHRINK);

  _column.pack_start(sectionLabel("settings.account_info"), Gtk::PACK_SHRINK);
  buildAccountCard();
  _hint.set_name("settings-account-hint");
  _hint.get_style_context()->add_class("settings-hint");
  _hint.set_xalign(0);
  wrapText(_hint);
  // Keeps the show_all() on the root below from revealing the hint; render() alone decides whether
  // it is visible.
  _hint.set_no_show_all(true);
  _column.pack_start(_hint, Gtk::PACK_SHRINK);

  _column.pack_start(sectionLabel("settings.appearance"), Gtk::PACK_SHRINK);
  buildAppearanceCard();

  _proxyLabel = &sectionLabel("settings.proxy_preference");
  _proxyLabel->set_no_show_all(true);
  _proxySlot.set_name("settings-proxy-slot");
  _proxySlot.set_no_show_all(true);
  _column.pack_start(*_proxyLabel, Gtk::PACK_SHRINK);
  _column.pack_start(_proxySlot, Gtk::PACK_SHRINK);
  _routingCard = std::make_unique<RoutingModeCard>(
      _routes.translate, _routes.toasts, [this](std::unique_ptr<ui::Page> page) { push(std::move(page)); }, _engine,
      _prefs);
  _proxySlot.pack_start(*_routingCard, Gtk::PACK_SHRINK);
  // The loader holds a plain pointer to the card, which the page owns, so it must not be called
  // once the page is gone.
  _model->setClashModeLoader([card = _routingCard.get()] { return card->loadClashMode(); });

  _column.pack_start(sectionLabel("settings.more_info"), Gtk::PACK_SHRINK);
  buildMoreInfoCard();

  _logoutLabel.set_name("settings-logout-label");
  _logoutLabel.get_style_context()->add_class("settings-logout");
  bind(_logoutLabel, "auth.logout");
  _logoutCard.setChild(_logoutLabel);
  _logoutCard.get_style_context()->add_class("settings-logout-card");
  _logoutTap.set_name("settings-logout");
  _logoutTap.add(_logoutCard);
  _column.pack_start(_logoutTap, Gtk::PACK_SHRINK);

  _version.set_name("settings-version");
  _version.get_style_context()->add_class("settings-version");
  _versionTap.set_name("settings-version-tap");
  _versionTap.set_halign(Gtk::ALIGN_CENTER);
  _versionTap.add(_version);
  _versionTap.set_no_show_all(true);
  // The tap area is left out of show_all(), and its child with it. The label is therefore shown
  // here, and render() has to switch only the tap area.
  _version.show();
  _column.pack_start(_versionTap, Gtk::PACK_SHRINK);

  _root.show_all();
  // Has to follow the build functions, since it writes to the pickers, the flag and the bound
  // labels.
  setTexts();
  _model->scope().follow(_scope);
  _list.model().scope().follow(_scope);
  // The handlers are attached before open(), so changes that the model reports while loading reach
  // render().
  _model->setOnChanged([this] { render(); });
  _themeSub = _theme.themeNotifier.listen([this](ThemeMode) { render(); });
  _scaleSub = _scale.factor.listen([this](double) { render(); });
  _localeSub = l10n::onLocaleChanged([this] { setTexts(); });
  render();
  _model->open();
}

// Detaches the handler before the members go, so that a late change in the model can't draw into
// destroyed widgets.
SettingsPage::~SettingsPage() { _model->setOnChanged(nullptr); }

// Stores the label's address without setting its text; setTexts() does that now and again after a
// change of language. A bound label must live as long as the page, because setTexts() writes to
// each stored pointer.
void SettingsPage::bind(Gtk::Label& label, const std::string& key) { _keyed.push_back({&label, key}); }

// The label is managed and already bound, so the caller just has to pack it.
Gtk::Label& SettingsPage::sectionLabel(const std::string& key) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->get_style_context()->add_class("settings-section-label");
  label->set_xalign(0);
  bind(*label, key);
  return *label;
}

Gtk::Widget& SettingsPage::divider() {
  auto* line = Gtk::make_managed<Gtk::Box>();
  line->get_style_context()->add_class("settings-divider");
  return *line;
}

// The rows and their order are decided here, once, from the panel's configuration. Members for
// rows that aren't in the list are never filled in, which is why render() tests them before use.
void SettingsPage::buildAccountCard() {
  const auto rows = SettingsPageModel::accountRows(_panel.cfg("backend_type"), _panel.cfg("show_traffic_log"),
                                                  _panel.cfg("show_ticket"));
  // Creates a tile that opens or starts something. _actionTiles owns it, while _accountRows merely
  // displays it.
  auto action = [this](const std::string& name, const char* icon, const char* key, std::function<void()> onTap) {
    auto tile = std::make_unique<SettingsActionTile>(icon, "", std::move(onTap));
    tile->set_name(name);
    bind(tile->titleLabel(), key);
    _accountRows.pack_start(*tile, Gtk::PACK_SHRINK);
    _actionTiles.push_back(std::move(tile));
  };
  // An empty maker gives an empty callback, since calling an empty std::function would throw.
  // Otherwise a new page is made for each tap, so no page is kept or reused.
  auto pushMaker = [this](std::function<std::unique_ptr<ui::Page>()> maker) -> std::function<void()> {
    if (!maker) return {};
    return [this, maker] { push(maker()); };
  };
  // Handed to the top-up and gift card routes, so that they can have the account, and with it the
  // balance, loaded again when they are done.
  auto onDone = [this] { _scope.spawn(_model->loadUserInfo(), "settings reload account"); };
  bool first = true;
  for (Row row : rows) {
    // A divider goes before each row but the first, so five rows get four dividers and none is
    // left at the edge of the card.
    if (!first) _accountRows.pack_start(divider(), Gtk::PACK_SHRINK);
    first = false;
    switch (row) {
      case Row::email:
        _email = std::make_unique<SettingsInfoTile>("mail-unread-symbolic", "", "");
        _email->set_name("settings-row-email");
        _email->valueLabel().set_name("settings-email-value");
        bind(_email->titleLabel(), "auth.email");
        _accountRows.pack_start(*_email, Gtk::PACK_SHRINK);
        break;
      case Row::balance:
        // The balance has two forms, a value with a top-up button or a plain information tile.
        // Both leave _balanceValue pointing at the label that shows the amount, so render()
        // needn't know which one was built.
        if (SettingsPageModel::hasTopUp(_panel.cfg("backend_type"))) {
          auto* end = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
          _balanceValue = Gtk::make_managed<Gtk::Label>();
          _balanceValue->get_style_context()->add_class("settings-tile-value");
          auto* pill = Gtk::make_managed<Gtk::Button>();
          pill->set_name("settings-deposit");
          pill->get_style_context()->add_class("settings-pill");
          auto* pillLabel = Gtk::make_managed<Gtk::Label>();
          pill->add(*pillLabel);
          bind(*pillLabel, "deposit.action");
          pill->signal_clicked().connect([this, onDone] {
            // The route is tested at the click, so without one the button is still there but does
            // nothing.
            if (_routes.deposit) _routes.deposit(_root, onDone);
          });
          end->pack_start(*_balanceValue, Gtk::PACK_SHRINK);
          end->pack_start(*pill, Gtk::PACK_SHRINK);
          auto& r = controlRow("auth-smartcard-symbolic", "", *end);
          r.set_name("settings-row-balance");
          bind(r.titleLabel(), "settings.balance");
          _accountRows.pack_start(r, Gtk::PACK_SHRINK);
        } else {
          _balanceInfo = std::make_unique<SettingsInfoTile>("auth-smartcard-symbolic", "", "");
          _balanceInfo->set_name("settings-row-balance");
          _balanceValue = &_balanceInfo->valueLabel();
          bind(_balanceInfo->titleLabel(), "settings.balance");
          _accountRows.pack_start(*_balanceInfo, Gtk::PACK_SHRINK);
        }
        _balanceValue->set_name("settings-balance-value");
        break;
      case Row::giftCard:
        action("settings-row-gift-card", "package-x-generic-symbolic", "redeem.title", [this, onDone] {
          if (_routes.redeem) _routes.redeem(_root, onDone);
        });
        break;
      // The braces limit the scope of r; without them the later case labels would jump past its
      // initialization, which C++ doesn't allow.
      case Row::autoRenewal: {
        // A tap only informs the model. The switch changes when render() passes it the model's
        // value.
        _renewal = std::make_unique<RenewalSwitch>([this] { _model->tapAutoRenewal(); });
        _renewal->set_name("settings-auto-renewal-switch");
        nameInLanguage(*_renewal, [this] { return _routes.translate("settings.auto_renewal"); });
        auto& r = controlRow("view-refresh-symbolic", "", *_renewal);
        r.set_name("settings-row-auto-renewal");
        bind(r.titleLabel(), "settings.auto_renewal");
        _accountRows.pack_start(r, Gtk::PACK_SHRINK);
        break;
      }
      case Row::orders:
        // pushMaker() tests the route while the card is being built, so a route has to be set
        // before the page is constructed.
        action("settings-row-orders", "view-list-symbolic", "settings.my_orders", pushMaker(_routes.orders));
        break;
      case Row::trafficLog:
        action("settings-row-traffic-log", "network-transmit-receive-symbolic", "settings.traffic_log",
               [this] { push(std::make_unique<TrafficLogPage>(_panel, _routes.translate)); });
        break;
      case Row::tickets:
        action("settings-row-tickets", "help-browser-symbolic", "settings.my_tickets", pushMaker(_routes.tickets));
        break;
      case Row::invite:
        action("settings-row-invite", "emblem-shared-symbolic", "settings.invite", pushMaker(_routes.invite));
        break;
      case Row::password:
        action("settings-row-password", "system-lock-screen-symbolic", "settings.change_password",
               [this] { openChangePassword(); });
        break;
      case Row::sessions:
        action("settings-row-sessions", "computer-symbolic", "sessions.title", pushMaker(_routes.sessions));
        break;
    }
  }
  _accountCard.set_name("settings-account-card");
  _accountCard.setChild(_accountRows);
  _column.pack_start(_accountCard, Gtk::PACK_SHRINK);
}

void SettingsPage::buildAppearanceCard() {
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  // The three empty labels reserve the picker's width, which depends on their number; setTexts()
  // supplies the words. A tap stores the theme, and the thumb moves when the theme notifier leads
  // back to render().
  _themePicker = std::make_unique<SegmentedControl>(std::vector<std::string>(3), SegmentedControl::themeTabWidth, [this](int i) {
    _scope.spawn(_theme.set(kThemes[i]), "settings theme");
  });
  _themePicker->set_name("settings-theme-picker");
  auto& theme = controlRow("applications-graphics-symbolic", "", *_themePicker);
  theme.set_name("settings-row-theme");
  bind(theme.titleLabel(), "settings.theme_mode");
  rows->pack_start(theme, Gtk::PACK_SHRINK);
  rows->pack_start(divider(), Gtk::PACK_SHRINK);

  // The last argument says which factors can be chosen. Index 0 is answered first, so its empty
  // optional is never dereferenced; the others depend on whether the scale fits, which render()
  // has checked again through refresh().
  _scalePicker = std::make_unique<SegmentedControl>(
      std::vector<std::string>(scaleValues().size()), SegmentedControl::scaleTabWidth, [this](int i) { selectScale(i); },
      [this](int i) { return i == 0 || _scale.fits(*scaleValues()[i]); });
  _scalePicker->set_name("settings-scale-picker");
  auto& scale = controlRow("zoom-in-symbolic", "", *_scalePicker);
  scale.set_name("settings-row-scale");
  bind(scale.titleLabel(), "settings.ui_scale");
  rows->pack_start(scale, Gtk::PACK_SHRINK);
  rows->pack_start(divider(), Gtk::PACK_SHRINK);

  auto* end = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  _flag = std::make_unique<LocaleFlag>(l10n::currentLocale(), 18);
  _flag->set_name("settings-language-flag");
  _flag->set_valign(Gtk::ALIGN_CENTER);
  _languageName.set_name("settings-language-name");
  _languageName.get_style_context()->add_class("settings-language-name");
  auto* chevron = Gtk::make_managed<ScaledIcon>("go-next-symbolic", 18);
  chevron->get_style_context()->add_class("settings-tile-end");
  end->pack_start(*_flag, Gtk::PACK_SHRINK);
  end->pack_start(_languageName, Gtk::PACK_SHRINK);
  end->pack_start(*chevron, Gtk::PACK_SHRINK);
  auto& language = controlRow("preferences-desktop-locale-symbolic", "", *end);
  bind(language.titleLabel(), "settings.language");
  // The whole row is wrapped, so a tap on the title, the flag or the name opens the language page
  // just as one on the arrow does.
  auto* tap = Gtk::make_managed<Pressable>([this] { openLanguagePage(); });
  tap->set_name("settings-row-language");
  tap->add(language);
  rows->pack_start(*tap, Gtk::PACK_SHRINK);

  _appearanceCard.set_name("settings-appearance-card");
  _appearanceCard.setChild(*rows);
  _column.pack_start(_appearanceCard, Gtk::PACK_SHRINK);
}

void SettingsPage::buildMoreInfoCard() {
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _website = std::make_unique<SettingsActionTile>("web-browser-symbolic", "", [this] { _model->tapWebsite(); });
  _website->set_name("settings-row-website");
  bind(_website->titleLabel(), "settings.official_website");
  _update = std::make_unique<SettingsActionTile>("software-update-available-symbolic", "",
                                                 [this] { _model->tapCheckUpdate(); });
  _update->set_name("settings-row-update");
  bind(_update->titleLabel(), "settings.check_update");
  _debugLog = std::make_unique<SettingsActionTile>("text-x-generic-symbolic", "",
                                                   [this] {
                                                     // Tested at the tap rather than when the tile is
                                                     // built, so a missing route makes the tap do
                                                     // nothing.
                                                     if (_routes.debugLog) push(_routes.debugLog());
                                                   });
  _debugLog->set_name("settings-row-debug-log");
  bind(_debugLog->titleLabel(), "settings.debug_log");
  // The divider is kept in a member because it has to appear and vanish together with the log row;
  // otherwise a line would remain under the last visible row. Both are left out of show_all() and
  // switched in render().
  _debugDivider = &divider();
  _debugDivider->set_no_show_all(true);
  _debugLog->set_no_show_all(true);
  rows->pack_start(*_website, Gtk::PACK_SHRINK);
  rows->pack_start(divider(), Gtk::PACK_SHRINK);
  rows->pack_start(*_update, Gtk::PACK_SHRINK);
  rows->pack_start(*_debugDivider, Gtk::PACK_SHRINK);
  rows->pack_start(*_debugLog, Gtk::PACK_SHRINK);
  _moreInfoCard.set_name("settings-more-info-card");
  _moreInfoCard.setChild(*rows);
  _column.pack_start(_moreInfoCard, Gtk::PACK_SHRINK);
}

// Runs once during construction and again on each change of language. Bound labels are rewritten
// from their keys, and the rest is composed here because it isn't a single keyed label.
void SettingsPage::setTexts() {
  const Translate& t = _routes.translate;
  for (const auto& k : _keyed) k.label->set_text(t(k.key));
  std::vector<std::string> themes;
  for (const char* key : kThemeKeys) themes.push_back(t(key));
  _themePicker->setLabels(themes);
  std::vector<std::string> scales;
  // The empty value gets the translated word for automatic, and a factor such as 1.3 becomes 130%,
  // the same in each language.
  for (const auto& v : scaleValues()) scales.push_back(v ? percent(*v) : t("settings.ui_scale_auto"));
  _scalePicker->setLabels(scales);
  _flag->setLocale(l10n::currentLocale());
  _languageName.set_text(localeName(l10n::currentLocale()));
  // The account hint is translated in render(), so a change of language has to go through there as
  // well.
  render();
}

// Sets each widget from the current state instead of tracking what changed, so it can be called at
// any time after construction and as often as needed. It starts no task and reports nothing back
// to the model.
void SettingsPage::render() {
  const SettingsPageModel& m = *_model;
  if (_email) _email->setValue(m.emailText());
  if (_balanceValue) _balanceValue->set_text(m.balanceText());
  // A renewal setting that isn't known yet is drawn as off; whether it can be tapped and whether a
  // save is running are passed separately.
  if (_renewal) _renewal->set(m.autoRenewal.value_or(false), m.autoRenewalTappable(), m.savingAutoRenewal);
  auto hint = m.hintKey(_panel.state().offlineMode);
  _hint.set_visible(hint.has_value());
  if (hint) _hint.set_text(_routes.translate(*hint));

  // Segment 0, following the system, is the fallback if no entry matches.
  int theme = 0;
  for (int i = 0; i < 3; ++i) {
    if (kThemes[i] == _theme.themeNotifier.value()) theme = i;
  }
  _themePicker->setSelected(theme);
  // With no manual factor the empty entry at 0 matches; with 1.3 the match is at index 3. A factor
  // that isn't listed leaves segment 0 selected.
  int scale = 0;
  for (std::size_t i = 0; i < scaleValues().size(); ++i) {
    if (sameFactor(scaleValues()[i], _scale.manualFactor())) scale = static_cast<int>(i);
  }
  // Repeating the current index does nothing, so unrelated redraws don't disturb a slide that is
  // under way.
  _scalePicker->setSelected(scale);
  // Which factors fit can change while the selection stays the same, and then setSelected()
  // wouldn't redraw the dimmed segments.
  _scalePicker->refresh();

  const bool hasProxyCard = !_proxySlot.get_children().empty();
  _proxyLabel->set_visible(hasProxyCard);
  _proxySlot.set_visible(hasProxyCard);
  if (hasProxyCard) _proxySlot.show_all();

  // The model names a single busy action, so at most one of these two tiles shows as loading; an
  // empty value matches neither.
  _website->setLoading(m.busyAction == std::optional<std::string>("website"));
  _update->setLoading(m.busyAction == std::optional<std::string>("update"));
  const bool debug = m.showsDebugLogRow(_panel.cfg("show_debug_log"));
  _debugLog->set_visible(debug);
  _debugDivider->set_visible(debug);

  const std::string version = m.versionLine();
  _version.set_text(version);
  // An empty version line hides the tap area too, so no invisible target remains.
  _versionTap.set_visible(!version.empty());
  // Once the debug log is unlocked, the version line takes no more taps.
  _versionTap.setEnabled(!m.debugLogUnlocked);
}

// Goes through the model, whose loader the constructor pointed at the routing card, rather than
// calling the card directly.
void SettingsPage::loadClashMode() { _scope.spawn(_model->loadClashMode(), "settings clash mode"); }

// Takes ownership of the page. A null page, which a route may return, is ignored; if the page
// isn't inside an overlay host, the new page is simply destroyed on return.
void SettingsPage::push(std::unique_ptr<ui::Page> page) {
  if (!page) return;
  if (ui::OverlayHost* host = ui::OverlayHost::of(_root)) host->navigator().push(std::move(page));
}

void SettingsPage::openLanguagePage() { push(std::make_unique<LanguagePage>(_routes.translate, _prefs)); }

void SettingsPage::openChangePassword() {
  _scope.spawn(showChangePasswordSheet(_root, _panel, _routes.translate, _routes.toasts), "change password sheet");
}

void SettingsPage::confirmLogout() { _scope.spawn(runLogout(this), "settings logout"); }

// A static coroutine that takes the page as a parameter, so the pointer is kept in the coroutine's
// frame across the waits. Declining the sheet ends it before anything has changed.
async::Task<void> SettingsPage::runLogout(SettingsPage* self) {
  async::Task<bool> asked = confirmLogoutSheet(self->_root, self->_routes.translate);
  const bool confirmed = co_await std::move(asked);
  if (!confirmed) co_return;
  // The model finishes the logout before the sign-in screen is made, so that screen starts after
  // the session has been dealt with.
  co_await self->_model->handleLogout();
  // Only while this page is still on screen; the sign-in screen becomes the only one.
  ui::OverlayHost* host = ui::OverlayHost::of(self->_root);
  if (!host || !self->_routes.signIn) co_return;
  auto signIn = self->_routes.signIn();
  // Takes this page off the navigator as well, so it has to be the last step: nothing after it may
  // use self.
  if (signIn) host->navigator().replaceAll(std::move(signIn));
}

// The picker also reports a tap on the segment already selected; comparing the factors stops that
// from storing the scale and resizing the window again. The index is within range because tap()
// checks it first.
void SettingsPage::selectScale(int index) {
  const std::optional<double> value = scaleValues()[index];
  if (sameFactor(value, _scale.manualFactor())) return;
  _scope.spawn(setScale(this, value), "settings scale");
}

// The scale is stored before the window is resized, since the window size is worked out from the
// new scale. Without a window control the second step is skipped.
async::Task<void> SettingsPage::setScale(SettingsPage* self, std::optional<double> value) {
  co_await self->_scale.set(value);
  if (WindowControl* window = self->_window) co_await applyDesktopWindowSize(*window, self->_scale);
}

std::unique_ptr<DashboardTab> makeSettingsPage(SettingsRoutes routes, AppContext& context) {
  // Replaces whatever debugLog held. Translate and toasts are copied into the closure here, before
  // routes is moved into the page below; the log is held by reference, so the context must outlive
  // the page.
  routes.debugLog = [translate = routes.translate, toasts = routes.toasts, &log = context.log] {
    return std::make_unique<LogPage>(translate, toasts, log);
  };
  return std::make_unique<SettingsPage>(context.panel, std::move(routes), context.coreSettings, context.prefs,
                                        std::make_unique<AppSettingsSession>(context.core, context.panel),
                                        context.theme, context.scale, context.desktop, context.updates);
}

}  // namespace client
