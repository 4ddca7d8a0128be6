// The home page against the demo panel, signed in as the demo user, with a scripted engine: the
// subscription card's figures and variants, its refresh icon, the renew and reset buttons' way
// into the buy sheet, the offline banner and sheet, the landscape and tablet layouts, and the
// carousel resting while the window is hidden.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include "client/models/format_traffic.h"
#include "client/services/log_buffer.h"
#include "client/services/pref_keys.h"
#include "platform/ui/theme.h"
#include "client/services/offline_cache.h"
#include "client/services/request.h"
#include "client/screens/dash/home/home_page.h"
#include "gui/ui/window_fixture.h"
#include "platform/async/run.h"
#include "platform/l10n/l10n.h"
#include "support/core/test_log.h"
#include "support/gui/real_input.h"
#include "support/gui/screenshot.h"
#include "support/gui/sweeps.h"
#include "unit/auth/demo_panel_client.h"
#include "unit/home/home_fixture.h"

namespace subscription_card_test {

using namespace std::chrono_literals;

namespace {

using client::home_test::FakeEngine;

constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

std::string en(const std::string& key) { return l10n::tr(key); }

class HomeTabOnly : public ui::Page {
 public:
  explicit HomeTabOnly(std::unique_ptr<client::HomePage> home) : ui::Page("home-only"), home(std::move(home)) {}
  Gtk::Widget& widget() override { return home->widget(); }
  std::unique_ptr<client::HomePage> home;
};

class BlankPage : public ui::Page {
 public:
  BlankPage() : ui::Page("blank") {}
  Gtk::Widget& widget() override { return box; }
  Gtk::Box box;
};

// Records what the buy sheet was asked to open.
class FakeBuySheet : public client::BuySheetOpener {
 public:
  struct Call {
    std::string plan;
    std::int64_t price;
    std::string period;
    bool resetOnly;
  };
  void showBuySheet(Gtk::Widget&, const client::PlanData& plan, std::int64_t price, const std::string& periodKey,
                    bool showResetPrice) override {
    calls.push_back({plan.name, price, periodKey, showResetPrice});
  }
  std::vector<Call> calls;
};

class DemoHome : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    env = std::make_unique<auth_test::DemoPanelClient>();
    clock = env->clock;
    async::blockOn(l10n::setLocale({"en", ""}, env->prefs()));
    async::blockOn(env->panelClient->saveAuthToken(env->panel->issueToken(demo::kDemoEmail)));
    // No snapshot of an earlier case is preloaded.
    async::blockOn(env->panelClient->offlineCache().clear());
    // The notices stay in the carousel; a popup sheet would cover the cards here.
    env->panel->withState([](demo::PanelState& s) {
      for (auto& notice : s.notices) notice.tags = nlohmann::json::array();
    });
  }
  void TearDown() override {
    closePage();
    ui::Theme::instance().setDark(false);
    env->takeToasts();
    host.reset();
    navigator.reset();
    window.reset();
    ui_testing::pumpPending();
    env.reset();
    WindowFixture::TearDown();
  }

  void open() {
    auto engine = std::make_unique<FakeEngine>();
    this->engine = engine.get();
    auto home = std::make_unique<client::HomePage>(en, env->toasts(), [this] { ++goPurchase; }, std::move(engine),
                                                   std::make_unique<client::PanelHomeServices>(*env->panelClient, ipLocation, updates),
                                                   env->prefs());
    home->setBuySheet(buySheet);
    page = home.get();
    navigator->replace(std::make_unique<HomeTabOnly>(std::move(home)));
    if (!window->get_visible()) showWindow();
    advance(50ms);
  }
  // The page goes as the dashboard's going would take it; a next one may open.
  void closePage() {
    if (!page) return;
    page = nullptr;
    engine = nullptr;
    navigator->replace(std::make_unique<BlankPage>());
    // Gone once its transition is over.
    real_input::waitTransitions(*window);
    ui_testing::pumpPending();
  }
  const client::HomePageState& state() { return page->controller().state(); }
  // The panel answers in real time, timers move in virtual time.
  bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    auto last = std::chrono::steady_clock::now();
    return async::pumpUntil(
        [&] {
          const auto now = std::chrono::steady_clock::now();
          const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
          if (passed >= 16ms) {
            advance(passed);
            last = now;
          }
          return done();
        },
        limit);
  }
  bool loaded() {
    return until([&] { return state().fetchedOnline && !state().loading && !state().refreshSpinning; });
  }
  void withDemoAccount(const std::function<void(demo::Account&)>& change) {
    env->panel->withState([&](demo::PanelState& s) { change(*s.findAccount(demo::kDemoEmail)); });
  }
  // The page on top first (a page on its way out may still be in the window), then the window
  // (sheets).
  template <class T = Gtk::Widget>
  T& find(const std::string& name) {
    if (page && ui::findWidgetOrNull(page->widget(), name)) return ui_testing::find<T>(page->widget(), name);
    return ui_testing::find<T>(*window, name);
  }
  std::string text(const std::string& name) { return find<Gtk::Label>(name).get_text(); }
  // Visible on screen: pages of a stack that are not shown are not mapped.
  bool shown(const std::string& name) {
    return page && ui_testing::exists(page->widget(), name) && find(name).get_mapped();
  }
  std::string variant() { return find<Gtk::Stack>("home-subscribe-variants").get_visible_child_name(); }
  std::string shot(const std::string& name) {
    env->takeToasts();
    advance(400ms);
    const std::string path = screenshotPath(name);
    real_input::savePicture(*window, path);
    return path;
  }
  // A first visit online leaves the offline snapshot behind; then the panel fails as an
  // unreachable one does, so that the next visit works from the snapshot.
  void leaveASnapshotAndGoOffline() {
    open();
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(until([&] { return env->prefs().find(client::prefkeys::offlineCacheHash).has_value(); }));
    closePage();
    env->panel->setFault("user/getSubscribe", demo::Fault::dropped());
    env->panel->setFault("guest/comm/config", demo::Fault::dropped());
  }
  void resizeTo(int width, int height, client::HomeLayout expected) {
    window->resize(width, height);
    ASSERT_TRUE(async::pumpUntil([&] {
      advance(16ms);
      return page->layout() == expected;
    })) << width << "x" << height;
    advance(200ms);
  }

  std::unique_ptr<auth_test::DemoPanelClient> env;
  std::shared_ptr<FakeBuySheet> buySheet = std::make_shared<FakeBuySheet>();
  // No lookup leaves the machine: these names resolve nowhere.
  const client::IpLocationService ipLocation{{"http://first.invalid", "http://second.invalid"}};
  client::UpdateChecker updates;
  FakeEngine* engine = nullptr;
  client::HomePage* page = nullptr;
  int goPurchase = 0;
};

TEST_F(DemoHome, TheCardShowsTheDemoAccountsPlanTrafficAndExpiry) {
  // The loopback panel can answer within the first pump of the page; held back a little, the
  // first fetch is surely still running when the card is looked at.
  env->panel->setFault("user/getSubscribe", demo::Fault::delayed(500ms));
  open();
  EXPECT_EQ(variant(), "loading") << "only the spinner while the first fetch runs";
  EXPECT_FALSE(shown("home-subscribe-refresh"));
  ASSERT_TRUE(loaded());
  env->panel->clearFaults();
  EXPECT_EQ(variant(), "plan");
  EXPECT_EQ(text("home-subscribe-plan-name"), "入门套餐 Starter");
  EXPECT_EQ(text("home-subscribe-badge"), en("home.active"));
  EXPECT_EQ(text("home-subscribe-traffic"), "4.60 GB / 100.00 GB");
  EXPECT_EQ(text("home-subscribe-percent"), "5%");
  const std::string expires = *state().subscribeData->expiredAtFormatted();
  EXPECT_EQ(text("home-subscribe-expiry"),
            l10n::tr("home.expire_date", {expires}) + " · " + l10n::tr("traffic.reset_in_days", {"12"}));
  EXPECT_FALSE(shown("home-subscribe-buttons")) << "30 days left and 5 % used: nothing to buy";
  shot("home_page_online_light");
  ui::Theme::instance().setDark(true);
  shot("home_page_online_dark");
}

TEST_F(DemoHome, TheRefreshIconTurnsWhileTheRefetchRunsAndComesBackToRest) {
  open();
  ASSERT_TRUE(loaded());
  auto& icon = page->subscribeCard().refreshIcon();
  EXPECT_FALSE(icon.turning());
  env->panel->setFault("user/getSubscribe", demo::Fault::delayed(1500ms));
  withDemoAccount([](demo::Account& a) { a.u += 10 * kGiB; });
  const auto calls = env->calls("user/getSubscribe").size();
  real_input::click(find("home-subscribe-refresh"));
  advance(350ms);
  EXPECT_TRUE(icon.turning());
  EXPECT_GT(icon.turn(), 0.0) << "the arrow moves on the frame clock";
  EXPECT_EQ(text("home-subscribe-plan-name"), "入门套餐 Starter") << "the shown subscription stays meanwhile";
  ASSERT_TRUE(until([&] { return !icon.turning(); }));
  EXPECT_EQ(icon.turn(), 0.0);
  EXPECT_EQ(env->calls("user/getSubscribe").size(), calls + 1);
  EXPECT_EQ(text("home-subscribe-traffic"), "14.60 GB / 100.00 GB");
  EXPECT_EQ(text("home-subscribe-percent"), "15%");
}

TEST_F(DemoHome, TheLastDayAndNearlyUsedTrafficOfferRenewAndResetThroughTheBuySheet) {
  withDemoAccount([](demo::Account& a) {
    a.expiredAt = static_cast<std::int64_t>(g_get_real_time() / G_USEC_PER_SEC) + 20 * 3600;
    a.u = 60 * kGiB;
    a.d = 36 * kGiB;
  });
  open();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(text("home-subscribe-percent"), "96%");
  ASSERT_TRUE(shown("home-subscribe-reset"));
  ASSERT_TRUE(shown("home-subscribe-renew"));
  EXPECT_EQ(text("home-subscribe-reset-label"), en("home.reset_traffic"));
  EXPECT_EQ(text("home-subscribe-renew-label"), en("home.renew_plan"));
  shot("home_subscription_card_buttons");
  real_input::click(find("home-subscribe-reset"));
  real_input::click(find("home-subscribe-renew"));
  advance(100ms);
  ASSERT_EQ(buySheet->calls.size(), 2u);
  EXPECT_EQ(buySheet->calls[0].plan, "入门套餐 Starter");
  EXPECT_EQ(buySheet->calls[0].period, "reset_price");
  EXPECT_EQ(buySheet->calls[0].price, 500);
  EXPECT_TRUE(buySheet->calls[0].resetOnly);
  // The cheapest period of the Starter plan (month 15.00, quarter 40.00, year 150.00).
  EXPECT_EQ(buySheet->calls[1].period, "month_price");
  EXPECT_EQ(buySheet->calls[1].price, 1500);
  EXPECT_FALSE(buySheet->calls[1].resetOnly);
  EXPECT_EQ(goPurchase, 0);
}

TEST_F(DemoHome, WithoutABuySheetRenewLeadsToThePlansTab) {
  buySheet = nullptr;
  withDemoAccount([](demo::Account& a) {
    a.expiredAt = static_cast<std::int64_t>(g_get_real_time() / G_USEC_PER_SEC) + 3600;
  });
  open();
  ASSERT_TRUE(loaded());
  ASSERT_TRUE(shown("home-subscribe-renew"));
  EXPECT_FALSE(shown("home-subscribe-reset"));
  real_input::click(find("home-subscribe-renew"));
  advance(100ms);
  EXPECT_EQ(goPurchase, 1);
}

TEST_F(DemoHome, AFirstFetchThatFailsShowsItsTextWithARetry) {
  env->panel->setFault("user/getSubscribe", demo::Fault::withStatus(400, R"({"message":"演示：订阅暂时不可用"})"));
  open();
  ASSERT_TRUE(until([&] { return !state().loading; }));
  EXPECT_EQ(variant(), "error");
  EXPECT_EQ(text("home-subscribe-error-text"), "演示：订阅暂时不可用");
  EXPECT_EQ(text("home-subscribe-retry-label"), en("common.retry"));
  shot("home_subscription_card_error");
  env->panel->clearFaults();
  real_input::click(find("home-subscribe-retry"));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(variant(), "plan");
}

TEST_F(DemoHome, AnExpiredPlanSaysSoOnBothCards) {
  withDemoAccount([](demo::Account& a) {
    a.expiredAt = static_cast<std::int64_t>(g_get_real_time() / G_USEC_PER_SEC) - 86400;
  });
  open();
  ASSERT_TRUE(loaded());
  ASSERT_TRUE(until([&] { return state().statusText == en("home.expired_renew"); }));
  EXPECT_EQ(text("home-subscribe-badge"), en("traffic.expired"));
  const std::string expired = *state().subscribeData->expiredAtFormatted();
  EXPECT_EQ(text("home-subscribe-expiry").rfind(l10n::tr("home.expired_date", {expired}), 0), 0u);
  EXPECT_FALSE(shown("home-subscribe-renew")) << "an expired plan is bought again on the plans page";
  EXPECT_EQ(text("home-node-main"), en("home.expired_renew")) << "the node card carries the status line";
  EXPECT_TRUE(engine->connects.empty());
  shot("home_page_expired");
}

TEST_F(DemoHome, NoPlanInvitesToBuyAndAlreadyPurchasedRefetchesOnce) {
  withDemoAccount([](demo::Account& a) { a.planId.reset(); });
  open();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(variant(), "noplan");
  EXPECT_EQ(text("home-subscribe-no-plan-title"), en("home.no_subscription"));
  EXPECT_EQ(text("home-subscribe-no-plan-hint"), en("home.buy_to_start"));
  real_input::click(find("home-subscribe-buy-now"));
  advance(50ms);
  EXPECT_EQ(goPurchase, 1);

  withDemoAccount([](demo::Account& a) { a.planId = 1; });
  env->panel->setFault("user/getSubscribe", demo::Fault::delayed(1000ms));
  const auto calls = env->calls("user/getSubscribe").size();
  auto& purchased = find<Gtk::Button>("home-subscribe-already-purchased");
  real_input::click(purchased);
  advance(100ms);
  EXPECT_TRUE(find<Gtk::Spinner>("home-subscribe-already-purchased-spinner").get_visible());
  // No second tap while it refreshes: the button takes none.
  EXPECT_FALSE(purchased.get_sensitive());
  ASSERT_TRUE(until([&] { return !state().purchaseRefreshing; }));
  EXPECT_EQ(env->calls("user/getSubscribe").size(), calls + 1);
  EXPECT_EQ(variant(), "plan");
}

TEST_F(DemoHome, OfflineTheBannerTellsTheSavedTimeAndTheSheetReconnects) {
  ASSERT_NO_FATAL_FAILURE(leaveASnapshotAndGoOffline());
  open();
  const bool wentOffline = until([&] { return page->controller().offlineMode() && !state().reconnecting; });
  if (!wentOffline) {
    for (const auto& e : test_log::buffer().entries()) std::cerr << "LOG " << e.message << "\n";
  }
  ASSERT_TRUE(wentOffline);
  ASSERT_TRUE(shown("home-offline-banner-tap"));
  ASSERT_TRUE(state().offlineCachedAt);
  const std::string savedAt = page->controller().formatSavedTime(*state().offlineCachedAt);
  EXPECT_EQ(text("home-offline-title"), en("offline.banner_title"));
  EXPECT_EQ(text("home-offline-subtitle"), l10n::tr("offline.cached_at", {savedAt}));
  EXPECT_EQ(variant(), "plan") << "the saved subscription is shown";
  EXPECT_EQ(text("home-subscribe-plan-name"), "入门套餐 Starter");
  shot("home_page_offline_light");
  ui::Theme::instance().setDark(true);
  shot("home_page_offline_dark");
  ui::Theme::instance().setDark(false);

  // The banner's own button tries at once and does not open the sheet; the panel still fails.
  env->takeToasts();
  real_input::click(find("home-reconnect-button"));
  advance(50ms);
  EXPECT_EQ(host->openSheets(), 0u);
  ASSERT_TRUE(until([&] { return !state().reconnecting; }));
  EXPECT_TRUE(page->controller().offlineMode());
  bool warned = false;
  for (const auto& t : env->toastsOf(client::ToastKind::warning)) {
    warned = warned || t == en("offline.reconnect_failed");
  }
  EXPECT_TRUE(warned);

  // The rest of the banner opens the sheet; its button closes it and brings the client back.
  env->panel->clearFaults();
  real_input::click(find("home-offline-banner-tap"));
  advance(400ms);
  ASSERT_EQ(host->openSheets(), 1u);
  EXPECT_EQ(text("home-offline-sheet-title"), en("offline.banner_title"));
  EXPECT_EQ(text("home-offline-sheet-body"), l10n::tr("offline.sheet_body", {savedAt}));
  advance(1s);
  shot("home_offline_sheet");
  // Inset by the sheet's own padding only, as every other sheet's content is.
  Gtk::Widget& reconnect = find("home-offline-sheet-reconnect");
  int left = 0, top = 0;
  reconnect.translate_coordinates(*window, 0, 0, left, top);
  const int inset = int(std::lround(20 * ui::Theme::instance().scale()));
  EXPECT_EQ(left, inset);
  EXPECT_EQ(reconnect.get_allocated_width(), window->get_allocated_width() - 2 * inset);
  real_input::click(find("home-offline-sheet-reconnect"));
  advance(400ms);
  EXPECT_EQ(host->openSheets(), 0u);
  ASSERT_TRUE(until([&] { return !page->controller().offlineMode() && !state().reconnecting; }));
  EXPECT_FALSE(shown("home-offline-banner-tap"));
  EXPECT_FALSE(state().offlineCachedAt);
}

// Both sweeps over each layout of the signed-in home page, in both schemes: every control a
// person sees takes a press at its middle, and the window is painted all over.
TEST_F(DemoHome, EveryLayoutTakesPressesOnItsControlsAndIsPaintedAllOver) {
  open();
  ASSERT_TRUE(loaded());
  const struct {
    const char* name;
    int width, height;
    client::HomeLayout layout;
  } layouts[] = {{"portrait", 400, 647, client::HomeLayout::portrait},
                 {"landscape_phone", 900, 560, client::HomeLayout::landscapePhone},
                 {"landscape_tablet", 1180, 760, client::HomeLayout::landscapeTablet}};
  std::string table = "| layout | scheme | reached/pressed | painted |\n|---|---|---|---|\n";
  for (const auto& l : layouts) {
    ASSERT_NO_FATAL_FAILURE(resizeTo(l.width, l.height, l.layout));
    for (bool dark : {false, true}) {
      ui::Theme::instance().setDark(dark);
      advance(200ms);
      const std::string where = std::string(l.name) + (dark ? ", dark" : ", light");
      const auto misses = sweeps::unreachedControls(*window);
      const int pressed = sweeps::lastControlCount();
      const auto regions = sweeps::unpaintedRegions(*window);
      const std::string path = shot(std::string("home_sweep_") + l.name + (dark ? "_dark" : "_light"));
      EXPECT_TRUE(misses.empty()) << where << ", picture " << path << sweeps::joined(misses);
      EXPECT_TRUE(regions.empty()) << where << ", picture " << path << sweeps::joined(regions);
      table += std::string("| ") + l.name + " | " + (dark ? "dark" : "light") + " | " +
               std::to_string(pressed - static_cast<int>(misses.size())) + "/" + std::to_string(pressed) + " | " +
               (regions.empty() ? "yes" : "no") + " |\n";
    }
  }
  ui::Theme::instance().setDark(false);
  std::cout << table;
}

TEST_F(DemoHome, LandscapeWindowsTakeThePhoneAndTabletLayouts) {
  open();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(page->layout(), client::HomeLayout::portrait);

  ASSERT_NO_FATAL_FAILURE(resizeTo(900, 560, client::HomeLayout::landscapePhone));
  EXPECT_TRUE(shown("home-landscape-phone"));
  EXPECT_FALSE(shown("home-cards"));
  EXPECT_TRUE(ui::findWidgetOrNull(find("home-landscape-phone"), "home-subscribe-card"));
  EXPECT_TRUE(ui::findWidgetOrNull(find("home-landscape-phone"), "home-world-map-slot"));
  EXPECT_EQ(text("home-subscribe-percent"), "5%");
  shot("home_page_landscape_light");
  ui::Theme::instance().setDark(true);
  shot("home_page_landscape_dark");
  ui::Theme::instance().setDark(false);

  ASSERT_NO_FATAL_FAILURE(resizeTo(1180, 760, client::HomeLayout::landscapeTablet));
  EXPECT_TRUE(shown("home-landscape-tablet"));
  EXPECT_FALSE(shown("home-landscape-phone"));
  EXPECT_EQ(find<Gtk::Stack>("home-tablet-cards").get_visible_child_name(), "plan");
  EXPECT_EQ(text("home-tablet-plan-name"), "入门套餐 Starter");
  EXPECT_EQ(text("home-tablet-traffic"), "4.60 GB / 100.00 GB");
  const std::string days = text("home-tablet-days");
  EXPECT_TRUE(days == "29" || days == "30") << days << " whole days of the 30 left";
  EXPECT_EQ(text("home-tablet-reset"), l10n::tr("traffic.reset_in_days", {"12"}));
  // At most 900 wide, centred.
  auto& column = find("home-landscape-tablet");
  EXPECT_LE(column.get_allocated_width(), 901);
  int x = 0, y = 0;
  column.translate_coordinates(page->widget(), 0, 0, x, y);
  EXPECT_NEAR(x, (1180 - column.get_allocated_width()) / 2, 2);
  shot("home_page_tablet_light");
  ui::Theme::instance().setDark(true);
  shot("home_page_tablet_dark");
  ui::Theme::instance().setDark(false);

}

// The landscape layouts scale the cards up (1.15 in both windows here): the mode tiles' title and
// value grow with the node card beside them, as everything else on the cards does.
TEST_F(DemoHome, TheModeTilesTextsFollowTheLayoutScaleInLandscape) {
  open();
  ASSERT_TRUE(loaded());
  const char* labels[] = {"home-tile-system-proxy-title", "home-tile-system-proxy-value", "home-node-caption"};
  const auto heights = [&] {
    std::vector<int> out;
    for (const char* name : labels) {
      // The text's whole width at its size, whatever the room that would shorten it.
      auto layout = find<Gtk::Label>(name).get_layout()->copy();
      layout->set_width(-1);
      int w = 0, h = 0;
      layout->get_pixel_size(w, h);
      out.push_back(w);
    }
    return out;
  };
  const std::vector<int> portrait = heights();
  const struct {
    int width, height;
    client::HomeLayout layout;
  } layouts[] = {{900, 560, client::HomeLayout::landscapePhone}, {1180, 760, client::HomeLayout::landscapeTablet}};
  for (const auto& l : layouts) {
    ASSERT_NO_FATAL_FAILURE(resizeTo(l.width, l.height, l.layout));
    const std::vector<int> landscape = heights();
    for (std::size_t i = 0; i < landscape.size(); ++i) {
      EXPECT_GE(landscape[i] * 100, portrait[i] * 110)
          << labels[i] << " at " << l.width << "x" << l.height << ": " << landscape[i] << " px wide, " << portrait[i]
          << " px in portrait";
    }
  }
}

// Pages made while the carousel was hidden (no notices while offline) are as wide as their titles
// until the strip has a width: none of its drawings may show them so.
TEST_F(DemoHome, AfterAReconnectTheCarouselNeverShowsItsPagesSideBySide) {
  ASSERT_NO_FATAL_FAILURE(leaveASnapshotAndGoOffline());
  env->panel->setFault("user/notice/fetch", demo::Fault::dropped());
  open();
  ASSERT_TRUE(until([&] { return page->controller().offlineMode() && !state().reconnecting; }));
  ASSERT_TRUE(state().notices.empty());
  auto& pager = find("notice-pager");
  int drawings = 0, narrow = 0;
  auto watch = pager.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        ++drawings;
        for (int i = 0; ui_testing::exists(pager, "notice-page:" + std::to_string(i)); ++i) {
          auto& notice = ui_testing::find(pager, "notice-page:" + std::to_string(i));
          if (notice.get_parent()->get_opacity() > 0 && notice.get_allocated_width() < pager.get_allocated_width() - 1) {
            ++narrow;
          }
        }
        return false;
      },
      false);
  env->panel->clearFaults();
  real_input::click(find("home-reconnect-button"));
  ASSERT_TRUE(until([&] { return !page->controller().offlineMode() && state().notices.size() == 3; }));
  ASSERT_TRUE(until([&] { return page->noticeCarousel().pagerAttached(); }));
  // The carousel's slide and fade run their course on the test's clock, drawn at every step.
  advance(500ms);
  watch.disconnect();
  EXPECT_GT(drawings, 0);
  EXPECT_EQ(narrow, 0) << "drawings with pages narrower than the strip";
}

TEST_F(DemoHome, TheTabletNoPlanButtonsHaveTheirOwnLook) {
  withDemoAccount([](demo::Account& a) { a.planId.reset(); });
  open();
  ASSERT_TRUE(loaded());
  ASSERT_NO_FATAL_FAILURE(resizeTo(1180, 760, client::HomeLayout::landscapeTablet));
  ASSERT_EQ(find<Gtk::Stack>("home-tablet-cards").get_visible_child_name(), "noplan");
  ui_testing::layout(*window);
  // The layout scale of a 760-high window is 1.15: 9 × 1.15 above and below the text.
  const int down = 10;
  const struct {
    const char* name;
    double tint;
  } buttons[] = {{"home-tablet-buy-now", 1.0}, {"home-tablet-already-purchased", 0.1}};
  for (const auto& b : buttons) {
    auto& button = find(b.name);
    auto& label = find<Gtk::Label>(std::string(b.name) + "-label");
    EXPECT_EQ(button.get_allocated_height(), label.get_allocated_height() + 2 * down) << b.name;
    auto context = button.get_style_context();
    const GtkStateFlags flags = gtk_style_context_get_state(context->gobj());
    int radius = 0;
    GdkRGBA* bg = nullptr;
    gtk_style_context_get(context->gobj(), flags, "border-radius", &radius, "background-color", &bg, nullptr);
    EXPECT_EQ(radius, 10) << b.name;
    ASSERT_TRUE(bg);
    EXPECT_NEAR(bg->alpha, b.tint, 0.01) << b.name;
    gdk_rgba_free(bg);
    bool bold = false;
    PangoAttrIterator* it = pango_attr_list_get_iterator(gtk_label_get_attributes(label.gobj()));
    if (auto* weight = reinterpret_cast<PangoAttrInt*>(pango_attr_iterator_get(it, PANGO_ATTR_WEIGHT))) {
      bold = weight->value == PANGO_WEIGHT_BOLD;
    }
    pango_attr_iterator_destroy(it);
    EXPECT_TRUE(bold) << b.name;
  }
  // Full width for buying, 16 × 1.15 beside the text of the other.
  auto& purchased = find("home-tablet-already-purchased");
  EXPECT_EQ(purchased.get_allocated_width(), find("home-tablet-already-purchased-label").get_allocated_width() + 2 * 18);
}

TEST_F(DemoHome, TheCarouselRestsWhileTheWindowIsHidden) {
  open();
  ASSERT_TRUE(loaded());
  // The pointer, wherever an earlier test left it, must not rest on the strip: that pauses it too.
  real_input::leave(*window);
  ASSERT_TRUE(until([&] { return !state().noticePaused; }, 3s + client::HomeNotices::noticeResumeDelay));
  EXPECT_FALSE(state().noticePaused);
  window->hide();
  ASSERT_TRUE(until([&] { return state().noticePaused; }, 3s));
  window->show();
  ASSERT_TRUE(until([&] { return !state().noticePaused; }, 3s));
}

}  // namespace

}  // namespace subscription_card_test
