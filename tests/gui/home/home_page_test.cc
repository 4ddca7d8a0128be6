// The home page's view against a scripted engine and panel: the connect card follows the core,
// its tiles take taps only while the core runs, and the offline banner brings the client back.
#include <gtest/gtest.h>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "client/screens/dash/home/home_page.h"
#include "gui/ui/window_fixture.h"
#include "unit/home/home_fixture.h"

namespace {

using namespace std::chrono_literals;
using client::home_test::FakeEngine;
using client::home_test::FakePanel;

std::string keyAsText(const std::string& key) { return key; }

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
    prefs::Store::resetForTests(test_env::freshDir("prefs") + "/preferences.json");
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
    auto home = std::make_unique<client::HomePage>(keyAsText, [] {}, std::move(engineOwned), std::move(panelOwned));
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
  EXPECT_EQ(text("home-tile-system-proxy-title"), "home.system_proxy");
  EXPECT_EQ(text("home-tile-system-proxy-value"), "common.disabled");
  // Opening without a running core clears a desktop proxy left behind; a tap adds nothing.
  EXPECT_EQ(engine->steps, std::vector<std::string>{"clear proxy"});
  ui_testing::click(proxy);
  advance(100ms);
  EXPECT_EQ(engine->steps, std::vector<std::string>{"clear proxy"});

  advance(2s);
  ASSERT_TRUE(page->controller().state().coreRunning);
  EXPECT_TRUE(proxy.active());
  EXPECT_TRUE(tun.active());
  ui_testing::click(proxy);
  advance(100ms);
  EXPECT_EQ(engine->steps, (std::vector<std::string>{"clear proxy", "set proxy"}));
  EXPECT_TRUE(proxy.isActive());
  EXPECT_EQ(text("home-tile-system-proxy-value"), "common.enabled");
  EXPECT_EQ(text("home-tile-enhanced-mode-value"), "common.disabled");
  EXPECT_FALSE(find("home-offline-banner-tap").get_visible());
  ui_testing::snapshot(*window, screenshotPath("home_page_core_running"));
}

TEST_F(HomeView, OfflineBannerReconnectsOnceHoweverOftenTapped) {
  panel->offline = true;
  panel->snapshot = client::HomeSnapshot{client::home_test::subscribeJson(), client::home_test::twoNodes(),
                                         client::HomePageState::SavedTime(std::chrono::milliseconds(1767254400000))};
  panel->initApiTakes = 3s;
  open();
  advance(4s);  // the offline start's own attempt ends
  ASSERT_TRUE(find("home-offline-banner-tap").get_visible());
  EXPECT_EQ(text("home-offline-title"), "offline.banner_title");
  const int before = panel->initApiCalls;
  auto& button = find<Gtk::Button>("home-reconnect-button");
  ui_testing::click(button);
  advance(100ms);
  EXPECT_TRUE(find<Gtk::Spinner>("home-reconnect-spinner").get_visible());
  EXPECT_FALSE(button.get_visible());
  page->controller().tapReconnect();
  advance(4s);
  EXPECT_EQ(panel->initApiCalls, before + 1);
  EXPECT_TRUE(button.get_visible());
  ui_testing::snapshot(*window, screenshotPath("home_page_offline"));

  // The banner itself opens the sheet, whose button reconnects too.
  ui_testing::click(find("home-offline-banner-tap"));
  advance(400ms);
  ASSERT_EQ(host->openSheets(), 1u);
  EXPECT_NE(ui_testing::find<Gtk::Label>(*window, "home-offline-sheet-body").get_text().find("offline.sheet_body"),
            std::string::npos);
  ui_testing::click(ui_testing::find(*window, "home-offline-sheet-reconnect"));
  advance(400ms);
  EXPECT_EQ(host->openSheets(), 0u);
  advance(4s);
  EXPECT_EQ(panel->initApiCalls, before + 2);
}

}  // namespace
