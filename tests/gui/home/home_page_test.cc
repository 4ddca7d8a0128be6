// The home page's view against a scripted engine and panel: the connect card follows the core,
// its tiles take taps only while the core runs, and the offline banner brings the client back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "client/components/world_map/dot_map_widget.h"
#include "client/screens/dash/dashboard_screen.h"
#include "client/screens/dash/home/home_page.h"
#include "client/screens/dash/home/node_selector_sheet.h"
#include "client/services/app_toast.h"
#include "client/services/toast_center.h"
#include "platform/async/run.h"
#include "platform/l10n/l10n.h"
#include "support/gui/real_input.h"
#include "gui/ui/window_fixture.h"
#include "support/gui/stale_texts.h"
#include "unit/home/home_fixture.h"
#include "platform/prefs/prefs.h"

namespace home_page_test {

using namespace std::chrono_literals;

namespace {

using client::home_test::FakeEngine;
using client::home_test::FakePanel;

// What a user reads: the English texts.
std::string tr(const std::string& key) { return l10n::tr(key); }

// The home tab alone on the navigator, as the dashboard would hold it.
class HomeOnly : public ui::Page {
 public:
  explicit HomeOnly(std::unique_ptr<client::HomePage> home) : ui::Page("home-only"), home(std::move(home)) {}
  Gtk::Widget& widget() override { return home->widget(); }
  std::unique_ptr<client::HomePage> home;
};

class HomeView : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    async::blockOn(l10n::setLocale({"en", ""}, prefs));
    auto e = std::make_unique<FakeEngine>();
    auto p = std::make_unique<FakePanel>();
    engine = e.get();
    panel = p.get();
    engineOwned = std::move(e);
    panelOwned = std::move(p);
  }
  void TearDown() override {
    page = nullptr;
    WindowFixture::TearDown();
  }
  void open() {
    auto home = std::make_unique<client::HomePage>(tr, client::Toasts(toastCenter), [] {}, std::move(engineOwned),
                                                   std::move(panelOwned), prefs);
    page = home.get();
    navigator->push(std::make_unique<HomeOnly>(std::move(home)));
    showWindow();
  }
  template <class T = Gtk::Widget>
  T& find(const std::string& name) {
    return ui_testing::find<T>(page->widget(), name);
  }
  std::string text(const std::string& name) { return find<Gtk::Label>(name).get_text(); }

  FakeEngine* engine = nullptr;
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::ToastCenter toastCenter;
  FakePanel* panel = nullptr;
  std::unique_ptr<client::HomeEngine> engineOwned;
  std::unique_ptr<client::HomePanel> panelOwned;
  client::HomePage* page = nullptr;
};

TEST_F(HomeView, TilesTakeTapsOnlyWhileTheCoreRuns) {
  engine->connectTakes = 2s;
  open();
  advance(100ms);
  auto& proxy = find<client::ModeTile>("home-tile-system-proxy");
  auto& tun = find<client::ModeTile>("home-tile-enhanced-mode");
  EXPECT_FALSE(proxy.active()) << "disabled until the core runs";
  EXPECT_FALSE(tun.active());
  EXPECT_EQ(text("home-tile-system-proxy-title"), tr("home.system_proxy"));
  EXPECT_EQ(text("home-tile-system-proxy-value"), tr("common.disabled"));
  // Opening without a running core clears a desktop proxy left behind; a tap adds nothing.
  EXPECT_EQ(engine->steps, std::vector<std::string>{"clear proxy"});
  real_input::click(proxy);
  advance(100ms);
  EXPECT_EQ(engine->steps, std::vector<std::string>{"clear proxy"});

  advance(2s);
  ASSERT_TRUE(page->controller().state().coreRunning);
  EXPECT_TRUE(proxy.active());
  EXPECT_TRUE(tun.active());
  real_input::click(proxy);
  advance(100ms);
  EXPECT_EQ(engine->steps, (std::vector<std::string>{"clear proxy", "set proxy"}));
  EXPECT_TRUE(proxy.isActive());
  EXPECT_EQ(text("home-tile-system-proxy-value"), tr("common.enabled"));
  EXPECT_EQ(text("home-tile-enhanced-mode-value"), tr("common.disabled"));
  EXPECT_FALSE(find("home-offline-banner-tap").get_visible());
  real_input::savePicture(*window, screenshotPath("home_page_core_running"));
}

TEST_F(HomeView, OfflineBannerReconnectsOnceHoweverOftenTapped) {
  panel->offline = true;
  panel->snapshot = client::HomeSnapshot{client::home_test::subscribeJson(), client::home_test::twoNodes(),
                                         client::HomePageState::SavedTime(std::chrono::milliseconds(1767254400000))};
  panel->initApiTakes = 3s;
  open();
  advance(4s);  // the offline start's own attempt ends
  ASSERT_TRUE(find("home-offline-banner-tap").get_visible());
  EXPECT_EQ(text("home-offline-title"), tr("offline.banner_title"));
  const int before = panel->initApiCalls;
  auto& button = find<Gtk::Button>("home-reconnect-button");
  real_input::click(button);
  advance(100ms);
  EXPECT_TRUE(find<Gtk::Spinner>("home-reconnect-spinner").get_visible());
  EXPECT_FALSE(button.get_visible());
  page->controller().recovery().tapReconnect();
  advance(4s);
  EXPECT_EQ(panel->initApiCalls, before + 1);
  EXPECT_TRUE(button.get_visible());
  real_input::savePicture(*window, screenshotPath("home_page_offline"));

  // The banner itself opens the sheet, whose button reconnects too.
  real_input::click(find("home-offline-banner-tap"));
  advance(400ms);
  ASSERT_EQ(host->openSheets(), 1u);
  EXPECT_EQ(ui_testing::find<Gtk::Label>(*window, "home-offline-sheet-body").get_text(),
            l10n::tr("offline.sheet_body", {"2026-01-01 08:00"}));
  real_input::click(ui_testing::find(*window, "home-offline-sheet-reconnect"));
  advance(400ms);
  EXPECT_EQ(host->openSheets(), 0u);
  advance(4s);
  EXPECT_EQ(panel->initApiCalls, before + 2);
}

TEST_F(HomeView, TheNodeCardTakesTapsOnlyOnceTheSelectorsMembersAreKnown) {
  const std::string autoTag = "自动选择（推荐）";
  engine->connectTakes = 1s;
  engine->groupInfo = nlohmann::json{{"now", autoTag}, {"all", {autoTag, "香港优选", "香港 01", "日本 02"}}};
  engine->groupInfoNullFor = 1;
  open();
  advance(100ms);
  auto& card = find<client::NodeCard>("home-node-card");
  EXPECT_FALSE(card.active());
  EXPECT_NEAR(card.get_opacity(), 0.5, 0.01);
  EXPECT_EQ(text("home-node-main"), autoTag) << "nothing saved: the node list says the automatic group";
  EXPECT_FALSE(find("home-node-bars").get_visible());
  real_input::click(card);
  advance(500ms);
  EXPECT_EQ(host->openSheets(), 0u) << "taps are swallowed while the core is not running";

  advance(1s);
  ASSERT_TRUE(page->controller().state().coreRunning);
  EXPECT_TRUE(find("home-node-spinner").get_visible());
  EXPECT_EQ(text("home-node-main"), autoTag) << "shown before the core answers its first selector read";
  real_input::click(card);
  advance(500ms);
  EXPECT_EQ(host->openSheets(), 0u) << "nothing to choose from yet";

  advance(6s);  // the second poll attempt answers
  ASSERT_FALSE(page->controller().state().selectorNodes.empty());
  EXPECT_TRUE(card.active());
  EXPECT_TRUE(find("home-node-bars").get_visible());
  EXPECT_EQ(text("home-node-caption"), autoTag);
  EXPECT_EQ(text("home-node-main"), "now of " + autoTag);
  real_input::click(card);
  advance(400ms);
  ASSERT_EQ(host->openSheets(), 1u);
  ASSERT_TRUE(page->nodeSelector());
  EXPECT_EQ(ui_testing::find<Gtk::Label>(*window, "node-sheet-count").get_text(), "4");
  real_input::savePicture(*window, screenshotPath("home_node_selector_fake"));
  real_input::click(ui_testing::find(*window, "node-row:日本 02"));
  advance(400ms);
  EXPECT_EQ(host->openSheets(), 0u);
  EXPECT_EQ(page->controller().state().currentNode, "日本 02");
  EXPECT_EQ(engine->switches.back(), "日本 02");
}

// Without a pointer: Tab reaches the node card, Enter opens the selector, the arrow keys move
// down its rows and Enter picks the row in focus.
TEST_F(HomeView, ANodeIsPickedByKeyboard) {
  const std::string autoTag = "自动选择（推荐）";
  engine->groupInfo = nlohmann::json{{"now", autoTag}, {"all", {autoTag, "香港 01", "日本 02"}}};
  open();
  advance(8s);
  ASSERT_FALSE(page->controller().state().selectorNodes.empty());
  auto& card = find<client::NodeCard>("home-node-card");
  window->unset_focus();
  for (int i = 0; i < 20 && window->get_focus() != &card; ++i) real_input::pressKey(*window, GDK_KEY_Tab);
  ASSERT_EQ(window->get_focus(), &card) << "Tab never reaches the node card";
  real_input::pressKey(*window, GDK_KEY_Return);
  advance(400ms);
  ASSERT_EQ(host->openSheets(), 1u);
  Gtk::Widget& target = ui_testing::find(*window, "node-row:日本 02");
  for (int i = 0; i < 10 && window->get_focus() != &target; ++i) real_input::pressKey(*window, GDK_KEY_Down);
  ASSERT_EQ(window->get_focus(), &target) << "Down never reaches the row";
  real_input::pressKey(*window, GDK_KEY_Return);
  advance(400ms);
  EXPECT_EQ(host->openSheets(), 0u);
  EXPECT_EQ(page->controller().state().currentNode, "日本 02");
}

// The program's window takes its sheets down before its pages: a page that still pointed at the
// selector which went with them would touch it once more as it goes.
TEST_F(HomeView, ASelectorTakenDownWithTheWindowsSheetsIsForgottenByThePage) {
  engine->groupInfo = nlohmann::json{{"now", "香港 01"}, {"all", {"香港 01", "日本 02"}}};
  open();
  advance(3s);
  ASSERT_FALSE(page->controller().state().selectorNodes.empty());
  real_input::click(find<client::NodeCard>("home-node-card"));
  advance(400ms);
  ASSERT_TRUE(page->nodeSelector());
  host.reset();
  EXPECT_EQ(page->nodeSelector(), nullptr);
}

nlohmann::json notice(int id, const std::string& title, const std::string& content) {
  return {{"id", id}, {"title", title}, {"content", content}, {"show", 1}, {"tags", nlohmann::json::array()}};
}

// Where a widget lies inside another, in device pixels.
Gdk::Rectangle placeIn(Gtk::Widget& w, Gtk::Widget& outer) {
  int x = 0, y = 0;
  w.translate_coordinates(outer, 0, 0, x, y);
  return Gdk::Rectangle(x, y, w.get_allocated_width(), w.get_allocated_height());
}

GdkRGBA backgroundOf(Gtk::Widget& w) {
  GdkRGBA* colour = nullptr;
  auto context = w.get_style_context();
  gtk_style_context_get(context->gobj(), gtk_style_context_get_state(context->gobj()), "background-color", &colour,
                        nullptr);
  GdkRGBA out = colour ? *colour : GdkRGBA{0, 0, 0, 0};
  if (colour) gdk_rgba_free(colour);
  return out;
}

class ScaledHomeView : public HomeView {
 protected:
  void TearDown() override {
    HomeView::TearDown();
    ui::Theme::instance().setScale(1.0);
    ui::Theme::instance().setDark(false);
  }
};

// Sizes written without a scale of their own are still device pixels at the interface scale.
TEST_F(ScaledHomeView, TheBannersAndTheDotsSmallGapsFollowTheInterfaceScale) {
  ui::Theme::instance().setScale(1.5);
  panel->noticesPayload = nlohmann::json::array({notice(1, "One", "a"), notice(2, "Two", "b")});
  open();
  advance(500ms);
  ASSERT_EQ(page->controller().state().notices.size(), 2u);
  EXPECT_EQ(find("notice-dots").get_margin_top(), 11) << "7 at 1.5";
  // The panel goes away; a reconnect attempt shows the banner.
  panel->offline = true;
  page->controller().recovery().tapReconnect();
  advance(500ms);
  ASSERT_TRUE(find("home-offline-banner-tap").get_visible());
  EXPECT_EQ(dynamic_cast<Gtk::Box*>(find("home-offline-title").get_parent())->get_spacing(), 3) << "2 at 1.5";
}

TEST_F(ScaledHomeView, TheNoticeSheetsInsetsAndDarkColour) {
  ui::Theme::instance().setScale(1.5);
  ui::Theme::instance().setDark(true);
  panel->noticesPayload = nlohmann::json::array({notice(1, "Maintenance", "Tonight from 22:00.")});
  open();
  advance(500ms);
  real_input::click(find("notice-page:0"));
  advance(600ms);
  ASSERT_EQ(host->openSheets(), 1u);
  auto& frame = ui_testing::find(*window, "sheet:notice");
  ui_testing::layout(*window);
  const Gdk::Rectangle handle = placeIn(ui_testing::find(frame, "app-sheet-handle"), frame);
  const Gdk::Rectangle body = placeIn(ui_testing::find(frame, "notice-sheet-scroll"), frame);
  EXPECT_EQ(handle.get_y(), 18) << "12 above the handle, at 1.5";
  EXPECT_EQ(frame.get_allocated_height() - (body.get_y() + body.get_height()), 24) << "16 below the body, at 1.5";
  const GdkRGBA bg = backgroundOf(frame);
  EXPECT_EQ(std::lround(bg.red * 255), 0x1B);
  EXPECT_EQ(std::lround(bg.green * 255), 0x24);
  EXPECT_EQ(std::lround(bg.blue * 255), 0x33);
}

TEST_F(ScaledHomeView, TheNodeSelectorKeepsTwelveScaledBelowItsLastRow) {
  ui::Theme::instance().setScale(1.5);
  engine->groupInfo = nlohmann::json{{"now", "香港 01"}, {"all", {"香港 01", "日本 02"}}};
  open();
  advance(3s);
  ASSERT_FALSE(page->controller().state().selectorNodes.empty());
  real_input::click(find<client::NodeCard>("home-node-card"));
  advance(600ms);
  ASSERT_TRUE(page->nodeSelector());
  auto& frame = ui_testing::find(*window, "sheet:node-selector");
  ui_testing::layout(*window);
  const Gdk::Rectangle last = placeIn(ui_testing::find(frame, "node-row:日本 02"), frame);
  // The sheet's 16 and the list's 12, both at 1.5.
  EXPECT_EQ(frame.get_allocated_height() - (last.get_y() + last.get_height()), 24 + 18);
}

TEST_F(HomeView, TheNodeSelectorBuildsRowsAsTheyScrollIntoViewAndTakesTheLast) {
  nlohmann::json all = nlohmann::json::array();
  for (int i = 0; i < 300; ++i) all.push_back("节点 " + std::to_string(i));
  engine->groupInfo = nlohmann::json{{"now", all[0]}, {"all", all}};
  open();
  advance(3s);
  ASSERT_EQ(page->controller().state().selectorNodes.size(), 300u);
  real_input::click(find<client::NodeCard>("home-node-card"));
  advance(600ms);
  ASSERT_TRUE(page->nodeSelector());
  auto built = [&] {
    int n = 0;
    while (ui_testing::exists(*window, "node-row:节点 " + std::to_string(n))) ++n;
    return n;
  };
  EXPECT_GT(built(), 0);
  EXPECT_LE(built(), 100) << "only the rows near the view";
  EXPECT_EQ(ui_testing::find<Gtk::Label>(*window, "node-sheet-count").get_text(), "300");
  auto& list = ui_testing::find(*window, "node-sheet-scroll");
  for (int turn = 0; turn < 400 && !ui_testing::exists(*window, "node-row:节点 299"); ++turn) {
    real_input::scroll(list, 5);
    advance(20ms);
  }
  ASSERT_TRUE(ui_testing::exists(*window, "node-row:节点 299")) << "scrolling reaches every entry";
  real_input::click(ui_testing::find(*window, "node-row:节点 299"));
  advance(400ms);
  EXPECT_EQ(page->controller().state().currentNode, "节点 299");
}

TEST_F(HomeView, TheModeTilesTitlesShowWholeInEnglish) {
  open();
  advance(300ms);
  for (const char* tile : {"home-tile-system-proxy-title", "home-tile-enhanced-mode-title"}) {
    auto& title = find<Gtk::Label>(tile);
    EXPECT_FALSE(pango_layout_is_ellipsized(title.get_layout()->gobj())) << tile << ": " << title.get_text();
  }
  EXPECT_EQ(text("home-tile-enhanced-mode-title"), "Enhanced mode");
}

TEST(HomeGradient, TheLowerFadeTakesThreeQuartersBelowTheTopBand) {
  const struct {
    double height, top, lowerFrom;
  } cases[] = {{647, 80, 80 + 567.0 / 4}, {400, 80, 160}, {80, 80, 80}, {40, 40, 40}};
  for (const auto& c : cases) {
    const auto bands = client::HomePage::gradientBands(c.height);
    EXPECT_DOUBLE_EQ(bands.top, c.top) << c.height;
    EXPECT_DOUBLE_EQ(bands.lowerFrom, c.lowerFrom) << c.height;
  }
}

}  // namespace

namespace {

// The map behind the cards shows the exit location only while traffic goes through the core,
// with the active (pulsing) look while a mode routes it.
TEST_F(HomeView, WorldMapShowsTheExitOnlyWhileRoutedThroughTheCore) {
  panel->location = client::IpLocation{"203.0.113.7", 35.6895, 139.6917, "Japan", "Tokyo"};
  open();
  advance(100ms);
  auto& map = page->worldMap();
  ASSERT_NE(map.dots(), nullptr) << "the build asks for the dot map";
  ASSERT_TRUE(page->controller().state().coreRunning);
  EXPECT_FALSE(map.dots()->inputs().hasLocation()) << "no mode routes traffic yet";

  real_input::click(find<client::ModeTile>("home-tile-system-proxy"));
  advance(100ms);
  ASSERT_TRUE(page->controller().state().systemProxyOn);
  ASSERT_TRUE(page->controller().state().ipLocation);
  const auto& in = map.dots()->inputs();
  EXPECT_TRUE(in.hasLocation());
  EXPECT_TRUE(in.active);
  EXPECT_EQ(in.label(), "Tokyo, Japan");
  EXPECT_EQ(in.verticalOffset, 0.5);
  advance(1300ms);
  EXPECT_NEAR(map.dots()->currentCamera().longitude, 139.6917, 1e-9);
  EXPECT_TRUE(map.dots()->pulsing());
  real_input::savePicture(*window, screenshotPath("home_page_world_map"));

  // The proxy goes off: the location leaves the map.
  real_input::click(find<client::ModeTile>("home-tile-system-proxy"));
  advance(100ms);
  EXPECT_FALSE(map.dots()->inputs().hasLocation());
  EXPECT_FALSE(map.dots()->pulsing());
}

// The home tab on its dashboard, as the client holds it: the dashboard leaves at a replace-all
// (logout, or a session found expired by any request), and the home tab's work with it.
class Blank : public ui::Page {
 public:
  Blank() : ui::Page("sign-in") {}
  Gtk::Widget& widget() override { return _box; }

 private:
  Gtk::Box _box;
};

class HomeOnDashboard : public HomeView {
 protected:
  void SetUp() override {
    HomeView::SetUp();
    toastSub = toastCenter.changed.subscribe([this](const client::ToastCenter::Toast& t) {
      if (t.phase == client::ToastCenter::Phase::entering) toasts.push_back(t.message);
    });
  }
  void TearDown() override {
    toastSub.reset();
    HomeView::TearDown();
  }
  void openDashboard() {
    client::DashboardPages pages;
    pages.home = [this](std::function<void()> goPurchase) -> std::unique_ptr<client::DashboardTab> {
      auto home = std::make_unique<client::HomePage>(tr, client::Toasts(toastCenter), std::move(goPurchase),
                                                     std::move(engineOwned), std::move(panelOwned), prefs);
      page = home.get();
      return home;
    };
    navigator->push(std::make_unique<client::DashboardScreen>(tr, std::move(pages)));
    showWindow();
  }

  std::vector<std::string> toasts;
  client::Subscription toastSub;
};

TEST_F(HomeOnDashboard, AReplaceAllStopsTheWatchdogAndAReconnectUnderWayAtOnce) {
  panel->offline = true;
  panel->snapshot = client::HomeSnapshot{client::home_test::subscribeJson(), client::home_test::twoNodes(),
                                         client::HomePageState::SavedTime(std::chrono::milliseconds(1767254400000))};
  panel->initApiTakes = 3s;
  openDashboard();
  advance(4s);  // the offline start's own attempt ends; the core runs on the cached nodes
  ASSERT_TRUE(page->controller().state().coreRunning);
  ASSERT_TRUE(find("home-offline-banner-tap").get_visible());
  // The panel can be reached again, and the core has died: a reconnect would toast and fetch, the
  // watchdog would start the core again.
  panel->route = "https://panel.test";
  real_input::click(find<Gtk::Button>("home-reconnect-button"));
  advance(100ms);
  ASSERT_TRUE(page->controller().state().reconnecting);
  engine->running = false;
  toasts.clear();
  const int watchdogAsks = engine->coreMissingCalls;
  const int routeSearches = panel->initApiCalls;
  const std::size_t starts = engine->connects.size();
  const int noticeFetches = panel->noticeCalls;

  // Any other request finds the session expired: every screen gives way to the sign-in screen.
  navigator->replaceAll(std::make_unique<Blank>());
  // Two minutes of the page's timers in one step, while the dashboard still fades out: once it
  // is gone, its engine and panel go with it.
  clock->advance(120s);
  ui_testing::pumpPending();
  EXPECT_EQ(engine->coreMissingCalls, watchdogAsks) << "no watchdog tick";
  EXPECT_EQ(panel->initApiCalls, routeSearches) << "no reconnect from the timer";
  EXPECT_EQ(engine->connects.size(), starts) << "no revival";
  EXPECT_EQ(panel->subscribeCalls, 0) << "the reconnect does not go on to fetch";
  EXPECT_EQ(panel->noticeCalls, noticeFetches);
  // A port notice the engine raises now waits for the next home page.
  engine->fallback.set(client::MixedPortFallback{.actual = 20001, .wanted = 20000});
  EXPECT_TRUE(engine->fallback.value());
  EXPECT_TRUE(toasts.empty());
  advance(400ms);  // the dashboard is gone now
  EXPECT_TRUE(toasts.empty());
  // Off the window, as a person moves away: later tests find no pointer resting where it was.
  real_input::leave(*window);
}

// The selector's speed test is the sheet's: dismissed mid-test, the answers still on their way
// change neither the sheet nor the home state.
TEST_F(HomeView, DelayAnswersAfterTheSelectorWasDismissedChangeNothing) {
  engine->groupInfo = nlohmann::json{{"now", "香港 01"}, {"all", {"香港 01", "日本 02", "香港优选"}}};
  engine->measuredDelays = {{"香港 01", 300}, {"日本 02", 900}, {"香港优选", 1500}};
  // The page's own delay read (from the core's history, 3 s after the poll) is over before the
  // sheet opens.
  engine->cachedDelays = {{"香港 01", 100}, {"日本 02", 100}, {"香港优选", 100}};
  open();
  advance(8s);
  ASSERT_FALSE(page->controller().state().selectorNodes.empty());
  ASSERT_EQ(page->controller().state().latencies.at("日本 02"), 100);
  real_input::click(find<client::NodeCard>("home-node-card"));
  advance(400ms);
  client::NodeSelectorSheet* selector = page->nodeSelector();
  ASSERT_TRUE(selector);
  real_input::click(ui_testing::find(*window, "node-speed-test"));
  advance(500ms);
  ASSERT_TRUE(selector->model().state().testing);
  const auto latencies = page->controller().state().latencies;
  const auto groups = page->controller().state().groupNows;
  const auto seen = selector->model().state().latencies;
  EXPECT_EQ(seen.at("香港 01"), 300) << "the first answer came in";

  real_input::pressKey(*window, GDK_KEY_Escape);
  // In one step, while the sheet still slides out: the other tests and the group read answer.
  clock->advance(6s);
  ui_testing::pumpPending();
  EXPECT_EQ(page->controller().state().latencies, latencies);
  EXPECT_EQ(page->controller().state().groupNows, groups);
  advance(400ms);
  EXPECT_EQ(host->openSheets(), 0u);
  EXPECT_EQ(page->nodeSelector(), nullptr);
  EXPECT_EQ(page->controller().state().latencies, latencies);
  real_input::leave(*window);
}

// The home page's sheets follow a switch of language while they are open; the offline sheet's
// body keeps the time of the saved data in the new language's sentence.
struct HomeSheet {
  std::string name;
  std::string press;
  std::string sheet;
};

class HomeSheetLanguage : public HomeView, public testing::WithParamInterface<HomeSheet> {};

TEST_P(HomeSheetLanguage, NoTextStaysInTheOldLanguage) {
  engine->groupInfo = nlohmann::json{{"now", "香港 01"}, {"all", {"香港 01", "日本 02"}}};
  panel->noticesPayload = nlohmann::json::array({notice(1, "Maintenance", "Tonight from 22:00.")});
  if (GetParam().name == "offline") {
    panel->offline = true;
    panel->snapshot = client::HomeSnapshot{client::home_test::subscribeJson(), client::home_test::twoNodes(),
                                           client::HomePageState::SavedTime(std::chrono::milliseconds(1767254400000))};
  }
  open();
  advance(4s);
  real_input::click(find(GetParam().press));
  advance(600ms);
  ASSERT_TRUE(ui_testing::exists(*window, "sheet:" + GetParam().sheet));
  EXPECT_THAT(ui_testing::textsLeftByRoundTrip(*window, [&] { ui_testing::layout(*window); }), testing::IsEmpty());
  if (GetParam().name == "offline") {
    EXPECT_EQ(ui_testing::find<Gtk::Label>(*window, "home-offline-sheet-body").get_text(),
              l10n::tr("offline.sheet_body", {"2026-01-01 08:00"}));
  }
}

INSTANTIATE_TEST_SUITE_P(HomeView, HomeSheetLanguage,
                         testing::Values(HomeSheet{"node_selector", "home-node-card", "node-selector"},
                                         HomeSheet{"offline", "home-offline-banner-tap", "offline"},
                                         HomeSheet{"notice", "notice-page:0", "notice"}),
                         [](const testing::TestParamInfo<HomeSheet>& info) { return info.param.name; });

}  // namespace

}  // namespace home_page_test
