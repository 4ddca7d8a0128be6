/*
 * Drives the settings page in a real window against the demo panel: the account data, the scale
 * and theme pickers, the password change, logout, the traffic log, auto-renewal and the language
 * switch. The tests click and type as a user would, then compare what the window shows with the
 * stored preferences, the panel's journal or the log. Time is virtual, so a slide or a delayed
 * answer moves on when a test advances the clock or pumps the loop. Anything that shapes the
 * window, such as the panel flavour, the page maker or the window control, has to be set before
 * openSettings().
 */
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>

#include "client/screens/settings/locale_flag.h"
#include "client/screens/settings/log_page.h"
#include "client/screens/settings/renewal_switch.h"
#include "client/screens/settings/segmented_control.h"
#include "client/screens/settings/traffic_log_page.h"
#include "client/services/app_logger.h"
#include "client/services/pref_keys.h"
#include "client/services/theme_prefs.h"
#include "client/services/ui_scale.h"
#include "unit/ui_logic/fake_screens.h"
#include "client/services/window_control.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"
#include "settings_window.h"
#include "support/core/test_log.h"
#include "support/env/test_env.h"
#include "support/gui/real_input.h"
#include "support/gui/stale_texts.h"

namespace settings_page_test {

using namespace std::chrono_literals;

namespace {

using auth_gui::tr;
using client::ToastKind;

class SettingsPageTest : public settings_gui::SettingsWindow {};

TEST_F(SettingsPageTest, ShowsTheAccountAndTheRowsOfTheBuild) {
  openSettings();
  EXPECT_EQ(text("settings-title"), tr("settings.title"));
  EXPECT_EQ(text("settings-email-value"), demo::kDemoEmail);
  // Searching backwards from position 0 can match only at the start, so this says that the balance
  // begins with the yen sign, whatever the amount.
  EXPECT_EQ(text("settings-balance-value").rfind("\u00A5", 0), 0u);
  // The V2Board panel: sessions, no gift card, no top-up, no auto-renewal.
  EXPECT_TRUE(shown("settings-row-sessions"));
  // These three are absent from the widget tree altogether, which is stricter than the two checks
  // at the end, which a hidden widget would pass as well.
  EXPECT_FALSE(ui_testing::exists(*window, "settings-row-gift-card"));
  EXPECT_FALSE(ui_testing::exists(*window, "settings-deposit"));
  EXPECT_FALSE(ui_testing::exists(*window, "settings-row-auto-renewal"));
  EXPECT_FALSE(shown("settings-account-hint"));
  EXPECT_FALSE(shown("settings-row-debug-log"));
}

TEST_F(SettingsPageTest, TenTapsOnTheVersionLineShowTheDebugLogRow) {
  openSettings();
  ASSERT_TRUE(shown("settings-version-tap"));
  // Nine taps must leave the row hidden, and the tenth brings it out, so a limit that is off by
  // one in either direction fails.
  for (int i = 0; i < 9; ++i) click("settings-version-tap");
  EXPECT_FALSE(shown("settings-row-debug-log"));
  click("settings-version-tap");
  EXPECT_TRUE(shown("settings-row-debug-log"));
  EXPECT_TRUE(waitForToast(ToastKind::info, tr("settings.debug_log_unlocked")));
  click("settings-row-debug-log");
  EXPECT_TRUE(waitForTop("log"));
}

// The main window as a Gtk window of the test: sizes go straight to it.
class TestWindowControl : public client::WindowControl {
 public:
  explicit TestWindowControl(Gtk::Window& window) : _window(window) {}
  async::Task<void> ensureInitialized() override { co_return; }
  async::Task<void> readyToShow(client::WindowOptions) override { co_return; }
  async::Task<void> setSize(client::LogicalSize size) override {
    // The cast drops the fraction: 841.1 becomes 841, the height the scale test waits for.
    _window.resize(static_cast<int>(size.width), static_cast<int>(size.height));
    sizes.push_back(size);
    co_return;
  }
  // The limits and the resizable flag as the window-management plug-in sets them.
  async::Task<void> setMinimumSize(client::LogicalSize size) override {
    _minimum = size;
    applyLimits();
    co_return;
  }
  async::Task<void> setMaximumSize(std::optional<client::LogicalSize> size) override {
    // An empty value lifts the upper limit, as applyLimits() then leaves its flag out of the mask.
    _maximum = size;
    applyLimits();
    co_return;
  }
  async::Task<void> setResizable(bool resizable) override {
    _window.set_resizable(resizable);
    co_return;
  }
  async::Task<void> setMaximizable(bool) override { co_return; }
  async::Task<void> setPreventClose(bool) override { co_return; }
  async::Task<void> center() override { co_return; }
  async::Task<void> show() override { co_return; }
  async::Task<void> focus() override { co_return; }
  async::Task<void> hide() override { co_return; }
  async::Task<void> destroy() override { co_return; }
  void setCloseHandler(std::function<void()>) override {}
  // One entry for each setSize() call, in order. The tests use the count to tell whether a tap
  // resized the window at all.
  std::vector<client::LogicalSize> sizes;

 private:
  // Sets both limits together because a GTK call replaces the hints of the one before it: passing
  // just the new maximum would drop the minimum. With neither limit set the mask is 0, which
  // clears them.
  void applyLimits() {
    GdkGeometry geometry{};
    int mask = 0;
    if (_minimum.width > 0 || _minimum.height > 0) {
      geometry.min_width = int(std::lround(_minimum.width));
      geometry.min_height = int(std::lround(_minimum.height));
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (_maximum) {
      geometry.max_width = int(std::lround(_maximum->width));
      geometry.max_height = int(std::lround(_maximum->height));
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(_window.gobj(), nullptr, &geometry, GdkWindowHints(mask));
  }

  Gtk::Window& _window;
  client::LogicalSize _minimum;
  std::optional<client::LogicalSize> _maximum;
};

TEST_F(SettingsPageTest, AScaleChangeResizesTheWindow) {
  TestWindowControl control(*window);
  // Installed before the page opens, so that the resize asked for by the picker ends up in
  // control.
  desktop.window = &control;
  auto* bar = Gtk::make_managed<Gtk::HeaderBar>();
  bar->show();
  window->set_titlebar(*bar);
  window->set_resizable(false);
  openSettings();
  auto& picker = find<client::SegmentedControl>("settings-scale-picker");
  EXPECT_EQ(picker.selected(), 0);
  picker.tap(3);  // 130%
  ASSERT_TRUE(async::pumpUntil([&] { return !control.sizes.empty(); }));
  // The size at 100 % is 400 × 647, so 130 % gives 520 × 841.1. The request keeps the fraction;
  // the window itself has whole pixels and is 841 high.
  EXPECT_DOUBLE_EQ(control.sizes.back().width, 520);
  EXPECT_NEAR(control.sizes.back().height, 841.1, 1e-9);
  EXPECT_TRUE(async::pumpUntil([&] {
    int w = 0, h = 0;
    window->get_size(w, h);
    return w == 520 && h == 841;
  }));
  EXPECT_DOUBLE_EQ(scale.factor.value(), 1.3);
  EXPECT_EQ(prefs.find(client::prefkeys::uiScale), 1.3);
  EXPECT_EQ(picker.selected(), 3);
  // The same choice again changes nothing.
  picker.tap(3);
  ui_testing::pumpPending();
  EXPECT_EQ(control.sizes.size(), 1u);
  // Segment 0 is the automatic scale, which comes out as factor 1 here and so returns the window
  // to 400 × 647.
  picker.tap(0);
  ASSERT_TRUE(async::pumpUntil([&] { return control.sizes.size() == 2; }));
  EXPECT_DOUBLE_EQ(control.sizes.back().width, 400);
  // Back down: the page laid out at the smaller scale does not hold the window at the larger.
  EXPECT_TRUE(async::pumpUntil([&] {
    int w = 0, h = 0;
    window->get_size(w, h);
    return w == 400 && h == 647;
  })) << [&] {
    // gtest evaluates this message only when the wait has failed, so it reports the size at which
    // the window got stuck.
    int w = 0, h = 0;
    window->get_size(w, h);
    return std::to_string(w) + "x" + std::to_string(h);
  }();
  // Automatic is stored as no preference at all, so the entry is removed rather than set to 1.0.
  EXPECT_FALSE(prefs.find(client::prefkeys::uiScale));
}

// Each segment of the theme picker, pressed, chooses its mode, stores it for the next start and
// shows as chosen; a mode chosen elsewhere shows too.
TEST_F(SettingsPageTest, TheThemePickerChoosesStoresAndShowsTheMode) {
  using client::ThemeMode;
  openSettings();
  auto& picker = find<client::SegmentedControl>("settings-theme-picker");
  EXPECT_EQ(picker.selected(), 0);
  struct Case {
    int segment;
    ThemeMode mode;
    const char* stored;
  };
  // Dark comes first because the picker starts on the system mode. In this order each press makes
  // a real change, and the last one returns to where the test began.
  for (const Case& c : {Case{2, ThemeMode::dark, "dark"}, Case{1, ThemeMode::light, "light"},
                        Case{0, ThemeMode::system, "system"}}) {
    SCOPED_TRACE(c.stored);
    const double width = picker.get_allocated_width();
    // The middle of one of three equal segments: in a picker 300 wide, segment 0 is pressed at 50,
    // segment 1 at 150 and segment 2 at 250.
    real_input::click(picker, {width * (2 * c.segment + 1) / 6, picker.get_allocated_height() / 2.0});
    EXPECT_TRUE(async::pumpUntil([&] { return prefs.find(client::prefkeys::themeMode) == c.stored; }));
    EXPECT_EQ(theme.themeNotifier.value(), c.mode);
    EXPECT_EQ(picker.selected(), c.segment);
  }
  // Set past the picker, to show that the picker listens to the shared mode and does not just
  // remember its own taps.
  theme.themeNotifier.set(ThemeMode::dark);
  ui_testing::pumpPending();
  EXPECT_EQ(picker.selected(), 2);
}

TEST_F(SettingsPageTest, ScalesTheScreenCannotHoldAreDimmedAndIgnoreTaps) {
  client::FakeScreens screens(client::LogicalSize{1366, 728});
  // The screen is loaded before the page is built, so the picker has the limits from the start.
  async::blockOn(scale.load(screens));
  TestWindowControl control(*window);
  desktop.window = &control;
  openSettings();
  auto& picker = find<client::SegmentedControl>("settings-scale-picker");
  // 1366 × 728 holds the design up to 105 %.
  const std::vector<bool> enabled = {true, true, false, false, false};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(picker.segmentEnabled(i), enabled[i]) << i;
  // This is the 150 % segment, one of the dimmed ones; the tap must neither resize the window nor
  // leave a manual factor behind.
  picker.tap(4);
  ui_testing::pumpPending();
  EXPECT_TRUE(control.sizes.empty());
  EXPECT_FALSE(scale.manualFactor());
  // Automatic while automatic: nothing either.
  picker.tap(0);
  ui_testing::pumpPending();
  EXPECT_TRUE(control.sizes.empty());
}

TEST_F(SettingsPageTest, ChangingThePasswordAgainstThePanel) {
  openSettings();
  click("settings-row-password");
  advance(300ms);
  type("settings-old-password", "not-the-password");
  type("settings-new-password", "new-password-1");
  type("settings-confirm-password", "new-password-1");
  click("settings-change-password-submit");
  // The panel's own message is shown as it came, so it is not looked up among the translations.
  ASSERT_TRUE(waitForToast(ToastKind::error, "旧密码有误"));
  EXPECT_EQ(host->openSheets(), 1u);
  // The button has to be usable again after the refusal, or the corrected password could not be
  // submitted.
  EXPECT_TRUE(find<Gtk::Button>("settings-change-password-submit").is_sensitive());

  // Only the old password is entered again. The second attempt succeeds because the sheet has kept
  // the two other fields.
  real_input::replaceText(entry("settings-old-password"), auth_test::kPassword);
  click("settings-change-password-submit");
  ASSERT_TRUE(waitForToast(ToastKind::success, tr("settings.password_changed")));
  advance(300ms);
  EXPECT_EQ(host->openSheets(), 0u);
  // Still signed in, on the settings page.
  EXPECT_EQ(topName(), "dashboard");
  // The token must still be there: a changed password does not sign the user out.
  EXPECT_TRUE(async::blockOn(env->panelClient->getAuthToken()));
}

// Without a pointer: Tab goes down the whole page, each control scrolled into sight as it takes
// the focus, to the logout button at its end, which Enter presses.
TEST_F(SettingsPageTest, TabGoesDownThePageShowingEachControlToTheLogout) {
  openSettings();
  Gtk::Widget& logout = find("settings-logout");
  // With no focus set, the first Tab starts at the top of the window.
  window->unset_focus();
  std::vector<std::string> outOfSight, stops;
  // The bound of 60 ends the loop when the focus goes round without reaching the button; the
  // ASSERT after it then reports that.
  for (int i = 0; i < 60 && window->get_focus() != &logout; ++i) {
    real_input::pressKey(*window, GDK_KEY_Tab);
    advance(100ms);
    Gtk::Widget* focus = window->get_focus();
    // A press may leave the window without a focus; such a step is passed over and the next Tab
    // goes on.
    if (!focus) continue;
    stops.push_back(focus->get_name());
    // Collected rather than asserted on the spot, so that one run names all the controls that
    // stayed out of sight.
    if (!real_input::visibleOnScreen(*focus)) outOfSight.push_back(focus->get_name());
  }
  ASSERT_EQ(window->get_focus(), &logout) << "Tab never reaches the logout button";
  EXPECT_THAT(stops, testing::IsSupersetOf({"settings-row-sessions", "settings-row-password", "settings-theme-picker",
                                            "settings-scale-picker", "settings-logout"}));
  EXPECT_THAT(outOfSight, testing::IsEmpty()) << "controls that took the focus out of sight";
  real_input::pressKey(*window, GDK_KEY_Return);
  advance(300ms);
  EXPECT_EQ(host->openSheets(), 1u);
}

TEST_F(SettingsPageTest, LogoutAsksFirstThenShowsOnlyTheSignInScreen) {
  openSettings();
  click("settings-logout");
  advance(300ms);
  click("settings-logout-cancel");
  advance(300ms);
  // The steps run only after the confirmation: cancelling leaves the counter at 0, and confirming
  // takes it to 4.
  EXPECT_EQ(logoutSteps, 0);
  EXPECT_EQ(topName(), "dashboard");

  click("settings-logout");
  advance(300ms);
  click("settings-logout-confirm");
  ASSERT_TRUE(waitForTop("login"));
  EXPECT_EQ(logoutSteps, 4);
  EXPECT_FALSE(async::blockOn(env->panelClient->getAuthToken()));
  advance(300ms);
  ui_testing::pumpPending();
  // The sign-in screen has replaced the dashboard instead of lying on top of it: the depth is 1,
  // and a pop, which would lead back to the account, is refused.
  EXPECT_EQ(navigator->depth(), 1u);
  EXPECT_FALSE(navigator->pop());
}

TEST_F(SettingsPageTest, TheTrafficLogShowsOneCardPerRecordAndAFailureWithRetry) {
  // One fixed record makes the texts predictable: 1536 bytes divided by 1024 read as 1.50 KB, and
  // record time 0 is the first day of 1970.
  env->panel->setFault("user/stat/getTrafficLog",
                       demo::Fault::withStatus(200, R"({"data":[{"u":1536,"d":0,"record_at":0,"server_rate":"1.00"}]})"));
  openSettings();
  click("settings-row-traffic-log");
  ASSERT_TRUE(waitForTop("traffic-log"));
  ASSERT_TRUE(async::pumpUntil([&] { return shown("traffic-upload"); }));
  EXPECT_EQ(text("traffic-upload"), "1.50 KB");
  EXPECT_EQ(text("traffic-download"), "0.00 B");
  EXPECT_EQ(text("traffic-rate"), "1.00x");
  EXPECT_EQ(text("traffic-date"), "1970-01-01");

  env->panel->setFault("user/stat/getTrafficLog", demo::Fault::withStatus(500, R"({"message":"stats offline"})"));
  auto& page = dynamic_cast<client::TrafficLogPage&>(*navigator->top());
  // Loads again on the page that is already open. The loading state has to show at once, before
  // the loop has run, and the card of the first answer must be gone by the time the error is
  // there.
  page.model().open();
  EXPECT_TRUE(shown("traffic-loading"));
  ASSERT_TRUE(async::pumpUntil([&] { return shown("traffic-error"); }));
  EXPECT_EQ(text("traffic-error"), "stats offline");
  EXPECT_FALSE(shown("traffic-upload"));

  env->panel->setFault("user/stat/getTrafficLog", demo::Fault::withStatus(200, R"({"data":[]})"));
  // Retry sends a real request again, so it gets the empty answer set just before and leads from
  // the error to the empty state.
  click("traffic-retry");
  ASSERT_TRUE(async::pumpUntil([&] { return shown("traffic-empty"); }));
  EXPECT_EQ(text("traffic-empty"), tr("traffic.no_records"));
}

// Coming back from a page the settings page opened, the rows stand where they stood: the next
// tap lands on the row the user sees there.
class XiaoPanel : public settings_gui::SettingsWindow {
 protected:
  void SetUp() override {
    // The flavour has to be chosen before the base SetUp, which prepares the window with it.
    flavour = demo::Flavour::XiaoV2Board;
    SettingsWindow::SetUp();
  }
};

TEST_F(XiaoPanel, ComingBackKeepsTheScrollPosition) {
  openSettings();
  auto& list = settings->list();
  auto adj = list.get_vadjustment();
  // The position is measured in the window, not in the list, so it changes with scrolling just as
  // the user sees it change.
  auto screenY = [&](const char* name) {
    int x = 0, y = 0;
    find(name).translate_coordinates(*window, 0, 0, x, y);
    return y;
  };
  const struct {
    const char* row;
    const char* page;
  } visits[] = {{"settings-row-traffic-log", "traffic-log"},
                {"routing-mode-advanced", "proxy-settings"},
                {"settings-row-language", "language"}};
  for (const auto& v : visits) {
    // The wheel brings the row into view, as a person scrolls to it.
    ASSERT_TRUE(real_input::scrollIntoView(find(v.row))) << v.row;
    // The extra wheel steps move the list on from where the first call left it, and the second
    // call makes sure that the row is still in view. The test therefore does not depend on one
    // particular position.
    real_input::scroll(list, 2);
    ASSERT_TRUE(real_input::scrollIntoView(find(v.row))) << v.row;
    const double before = adj->get_value();
    const int languageAt = screenY("settings-row-language"), rowAt = screenY(v.row);
    // The positions were measured just above, so a click that scrolled the row first would spoil
    // the comparison; asItIs presses it where it stands.
    real_input::click(find(v.row), {}, real_input::Reach::asItIs);
    ASSERT_TRUE(waitForTop(v.page)) << v.row;
    real_input::waitTransitions(*window);
    real_input::click(find("page-back"), {}, real_input::Reach::asItIs);
    ASSERT_TRUE(waitForTop("dashboard")) << v.row;
    advance(500ms);
    real_input::waitTransitions(*window);
    // One pixel of tolerance for the scroll value, while the rows themselves have to be back at
    // exactly the same height.
    EXPECT_NEAR(adj->get_value(), before, 1) << "back from " << v.page;
    EXPECT_EQ(screenY("settings-row-language"), languageAt) << "back from " << v.page;
    // A press where the row was reaches that row.
    EXPECT_EQ(screenY(v.row), rowAt) << "back from " << v.page;
    // The press may land on a child of the row, such as its label, so an ancestor counts as a hit
    // too. No target at all is a failure.
    GtkWidget* target = real_input::pressTarget(find(v.row));
    EXPECT_TRUE(target && (target == find(v.row).gobj() || gtk_widget_is_ancestor(target, find(v.row).gobj())))
        << "back from " << v.page;
  }
}


TEST_F(XiaoPanel, TopUpGiftCardAndTheAutoRenewalSwitch) {
  int deposits = 0;
  pages.settings = [this, &deposits](client::PageMaker signIn) {
    client::SettingsRoutes routes{translate(), client::Toasts(env->toastCenter), std::move(signIn)};
    routes.deposit = [&deposits](Gtk::Widget&, std::function<void()> onDone) {
      ++deposits;
      onDone();
    };
    auto page = std::make_unique<client::SettingsPage>(
        *env->panelClient, std::move(routes), coreSettings, prefs,
        std::make_unique<client::AppSettingsSession>(core, *env->panelClient), theme, scale, client::DesktopChannels{}, updates);
    // The plain pointer is kept before the return gives up ownership; the other helpers reach the
    // page through it.
    settings = page.get();
    return page;
  };
  // The first screens are built again, before the page opens, so that they use the maker set
  // above.
  screens = client::makeFirstScreens(*env->panelClient, auth_gui::tr, env->toasts(), pages);
  openSettings();
  EXPECT_TRUE(shown("settings-row-gift-card"));
  EXPECT_TRUE(shown("settings-row-sessions"));
  auto& renewal = find<client::RenewalSwitch>("settings-auto-renewal-switch");
  EXPECT_FALSE(renewal.on());
  EXPECT_TRUE(renewal.tappable());

  // The top-up sheet's completion reloads the account data.
  env->panel->clearJournal();
  click("settings-deposit");
  EXPECT_EQ(deposits, 1);
  ASSERT_TRUE(async::pumpUntil([&] { return !env->calls("user/info").empty(); }));

  // The reload keeps the switch untappable until it answers.
  ASSERT_TRUE(async::pumpUntil([&] { return renewal.tappable() && !settings->model().loadingUser; }));
  // The panel takes a moment, so that the saving state shows: the click returns only after
  // the program has handled it, and a loopback answer is as quick as that.
  demo::Fault slow = demo::Fault::delayed(300ms);
  // The delay applies to a single request, so a later update would be answered at normal speed.
  slow.times = 1;
  env->panel->setFault("user/update", slow);
  real_input::click(renewal);
  EXPECT_TRUE(settings->model().savingAutoRenewal);
  EXPECT_FALSE(renewal.tappable());
  ASSERT_TRUE(async::pumpUntil([&] { return !settings->model().savingAutoRenewal; }));
  EXPECT_TRUE(renewal.on());
  // Exactly one request must have gone out, and it carries the new state as the number 1.
  auto updates = env->calls("user/update");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].body["auto_renewal"], 1);
  shot(std::string("settings_page_xiaov2board_") + (ui::Theme::instance().dark() ? "dark" : "light"));
}

// Logging out tears the dashboard down with every page and control of it (the settings page's
// segmented controls and renewal switch among them) without a word from the toolkit.
TEST_F(XiaoPanel, LoggingOutTearsTheDashboardDownQuietly) {
  openSettings();
  ASSERT_TRUE(shown("settings-auto-renewal-switch"));
  // Collecting starts once the page stands, so what it reports belongs to the logout.
  ui_testing::ToolkitWarnings warnings;
  click("settings-logout");
  advance(300ms);
  click("settings-logout-confirm");
  ASSERT_TRUE(waitForTop("login"));
  advance(300ms);
  // The old page stays in the tree while it slides out. Waiting until it is gone makes sure that
  // its destruction falls within the time the warnings are collected.
  ASSERT_TRUE(async::pumpUntil([&] { return !ui_testing::exists(*window, "settings-page"); }));
  EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
}

// The program's end while signed in takes the window's views down (the overlay, then the
// navigator, as the app's own end orders them) and the dashboard with them, in quiet too.
TEST_F(XiaoPanel, EndingTheProgramOnTheDashboardIsQuiet) {
  openSettings();
  ASSERT_TRUE(shown("settings-auto-renewal-switch"));
  ui_testing::ToolkitWarnings warnings;
  toasts.reset();
  host.reset();
  navigator.reset();
  // Runs the work the teardown has left to the main loop while the warnings are still being
  // collected.
  ui_testing::pumpPending();
  EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
}

class LanguageChange : public settings_gui::SettingsWindow {
 protected:
  LanguageChange() { followsLocale = true; }
};

TEST_F(LanguageChange, EveryOpenScreenRedrawsInTheChosenLanguage) {
  openSettings();
  // The English texts are kept because comparing with tr() alone would also pass if a text had no
  // Japanese version; the later checks therefore ask for a difference too.
  const std::string englishTitle = text("settings-title");
  const std::string englishTab = text("tab-label-2");
  EXPECT_EQ(englishTitle, tr("settings.title"));
  EXPECT_EQ(text("settings-language-name"), "English");
  EXPECT_TRUE(find<client::LocaleFlag>("settings-language-flag").hasPicture());

  click("settings-row-language");
  ASSERT_TRUE(waitForTop("language"));
  EXPECT_TRUE(ui_testing::exists(navigator->top()->widget(), "language-check"));
  // The current language: the page closes, nothing else. SetUp stored "en": with that gone, a
  // tap that stored the choice again would show.
  async::blockOn(prefs.remove(l10n::localeKey));
  int redraws = 0;
  auto heard = l10n::onLocaleChanged([&] { ++redraws; });
  click("language-row-en");
  ASSERT_TRUE(waitForTop("dashboard"));
  // A write that was still waiting would be carried out here, so the missing key really means that
  // nothing was stored.
  async::blockOn(prefs.flush());
  EXPECT_EQ(prefs.find(l10n::localeKey), std::nullopt) << "nothing stored";
  EXPECT_EQ(redraws, 0);
  EXPECT_EQ(l10n::currentLocale().tag(), "en");

  click("settings-row-language");
  ASSERT_TRUE(waitForTop("language"));
  click("language-row-ja");
  ASSERT_TRUE(waitForTop("dashboard"));
  EXPECT_EQ(l10n::currentLocale().tag(), "ja");
  EXPECT_EQ(prefs.find(l10n::localeKey), "ja");
  // The settings page, its tab bar and the dashboard's other pages read in Japanese now.
  EXPECT_EQ(text("settings-title"), l10n::tr("settings.title"));
  EXPECT_NE(text("settings-title"), englishTitle);
  EXPECT_EQ(text("tab-label-2"), l10n::tr("tab.settings"));
  EXPECT_NE(text("tab-label-2"), englishTab);
  EXPECT_EQ(text("settings-language-name"), "日本語");
  EXPECT_TRUE(find<client::LocaleFlag>("settings-language-flag").hasPicture());
}

TEST_F(LanguageChange, NoTextOfTheSettingsPageStaysInTheOldLanguage) {
  openSettings();
  click("settings-row-language");
  ASSERT_TRUE(waitForTop("language"));
  click("language-row-ja");
  ASSERT_TRUE(waitForTop("dashboard"));
  // Laid out first, so that the texts are examined as the window shows them after the switch.
  ui_testing::layout(*window);
  EXPECT_THAT(ui_testing::textsLeftInLanguage(*window, "en", "ja"), testing::IsEmpty());
}

TEST_F(LanguageChange, AChoiceThatCannotBeStoredStillClosesThePageAndIsLogged) {
  openSettings();
  click("settings-row-language");
  ASSERT_TRUE(waitForTop("language"));
  // A directory stands where the preference file was: every write fails.
  const std::string file = prefs.path();
  std::filesystem::remove(file);
  // The child makes the directory non-empty, so a plain remove cannot clear it out of the way
  // either.
  std::filesystem::create_directories(file + "/x");
  // Cleared so that the warning found below must come from this tap.
  test_log::buffer().clear();
  click("language-row-ja");
  EXPECT_TRUE(waitForTop("dashboard"));
  // The switch itself does not depend on the storing: the language changes for this run even
  // though the choice cannot be kept.
  EXPECT_EQ(l10n::currentLocale().tag(), "ja");
  EXPECT_EQ(text("settings-title"), l10n::tr("settings.title"));
  bool logged = false;
  for (const auto& e : test_log::buffer().entries()) {
    logged = logged || (e.level == client::LogLevel::warning &&
                        e.message.find("[Language] storing the language failed: ") != std::string::npos);
  }
  EXPECT_TRUE(logged);
  // Removes the directory with its child, which a plain remove would refuse to do.
  std::filesystem::remove_all(file);
}

// The sheets and pages the settings page opens follow a switch while they are open: the traffic
// log's cards too, rebuilt with their records.
struct OpenScreen {
  // Also the last part of the test's name, hence the underscores instead of spaces.
  std::string name;
  std::string press;  // on the settings page
  std::string shows;  // once it is there
};

class LanguageChangeOn : public LanguageChange, public testing::WithParamInterface<OpenScreen> {};

TEST_P(LanguageChangeOn, NoTextOfTheOpenScreenStaysInTheOldLanguage) {
  // Set for all the cases, though only the traffic log asks for it: one record gives that page a
  // card whose texts can be checked.
  env->panel->setFault("user/stat/getTrafficLog",
                       demo::Fault::withStatus(200, R"({"data":[{"u":1536,"d":0,"record_at":0,"server_rate":"1.00"}]})"));
  openSettings();
  click(GetParam().press);
  ASSERT_TRUE(async::pumpUntil([&] { return shown(GetParam().shows); }));
  // Lets the sheet or page finish sliding in before the languages are switched.
  advance(300ms);
  EXPECT_THAT(ui_testing::textsLeftByRoundTrip(*window, [&] { ui_testing::layout(*window); }), testing::IsEmpty());
}

// For the traffic log the widget waited for sits on a card, so the switch starts after the record
// has arrived and not on the loading state.
INSTANTIATE_TEST_SUITE_P(Settings, LanguageChangeOn,
                         testing::Values(OpenScreen{"logout_sheet", "settings-logout", "settings-logout-confirm"},
                                         OpenScreen{"change_password_sheet", "settings-row-password",
                                                    "settings-change-password-submit"},
                                         OpenScreen{"traffic_log", "settings-row-traffic-log", "traffic-upload"}),
                         [](const testing::TestParamInfo<OpenScreen>& info) { return info.param.name; });

}  // namespace

}  // namespace settings_page_test
