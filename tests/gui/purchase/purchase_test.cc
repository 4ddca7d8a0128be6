// The plans tab, the buy sheet and the top-up sheet in a real window against the demo panel,
// signed in as the demo user (balance ¥50), on virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <gtkmm/button.h>
#include <gtkmm/entry.h>

#include "client/controllers/purchase/buy_sheet_model.h"
#include "client/controllers/purchase/deposit_sheet_model.h"
#include "client/screens/dash/purchase/buy_sheet.h"
#include "client/screens/dash/purchase/deposit_sheet.h"
#include "client/screens/dash/purchase/purchase_page.h"
#include "support/gui/real_input.h"
#include "gui/settings/settings_window.h"
#include "platform/ui/theme.h"
#include "unit/settings/settings_fixture.h"

namespace purchase_test {

using namespace std::chrono_literals;

namespace {

// Opens the real buy sheet and keeps what it opened, for the test to look at.
class KeepingOpener : public client::BuySheetOpener {
 public:
  // The request is noted before the sheet is built, as period key, space and price in fen, such as
  // "month_price 3000". The callback then hands over the sheet's model, which replaces the one
  // from an earlier opening.
  void showBuySheet(Gtk::Widget& context, const client::PlanData& plan, std::int64_t price, const std::string& periodKey,
                    bool showResetPrice) override {
    asked.push_back(periodKey + " " + std::to_string(price));
    client::showBuySheet(context, *panel, browser, translate, *toasts, plan, price, periodKey, showResetPrice,
                         [this](std::shared_ptr<client::BuySheetModel> m) { model = std::move(m); });
  }
  client::PanelClient* panel = nullptr;
  // Filled in by the fixture's SetUp once the environment can supply it. It must hold a value
  // before a sheet opens, because showBuySheet dereferences it.
  std::optional<client::Toasts> toasts;
  client::UrlOpener* browser = nullptr;
  client::Translate translate = auth_gui::tr;
  std::vector<std::string> asked;
  std::shared_ptr<client::BuySheetModel> model;
};

// The bool parameter sits in this base so that TEST_F and TEST_P fixtures can share the helpers.
// GetParam() is valid only in a TEST_P, so dark() answers false here and is overridden in
// PurchaseScreens.
class PurchaseWindow : public settings_gui::SettingsWindow, public ::testing::WithParamInterface<bool> {
 protected:
  // Order matters. The page factory and the browser are in place before the base SetUp runs, while
  // the panel client and toasts are taken from env after it. The factory reads env, opener and
  // urls only when it is called, so it may be written before they are set.
  void SetUp() override {
    opener = std::make_shared<KeepingOpener>();
    opener->translate = translate();
    pages.purchase = [this] {
      // The caller gets ownership of the page; the fixture keeps a bare pointer to it, which
      // TearDown clears.
      auto page = std::make_unique<client::PurchasePage>(*env->panelClient, translate(), opener, urls.get());
      purchase = page.get();
      return page;
    };
    urls = std::make_shared<settings_test::RecordingOpener>();
    desktop.browser = urls;
    opener->browser = urls.get();
    SettingsWindow::SetUp();
    opener->panel = env->panelClient.get();
    opener->toasts = env->toasts();
    auto& theme = ui::Theme::instance();
    theme.setBackgrounds(ui::Color::fromArgb(0xFFF2F2F7), ui::Color::fromArgb(0xFF121212));
    theme.setDark(dark());
  }
  // The theme is one instance for the whole process, so a dark test has to put it back to light
  // for the next one. The models are let go before the base TearDown, as they were made with that
  // environment's panel client.
  void TearDown() override {
    ui::Theme::instance().setDark(false);
    opener->model.reset();
    deposit.reset();
    purchase = nullptr;
    SettingsWindow::TearDown();
  }
  virtual bool dark() const { return false; }
  void addRoutes(client::SettingsRoutes& routes) override {
    // The sheet's model is caught in deposit, as the opener does for the buy sheet, so a test can
    // compare the field's text with the parsed amount.
    routes.deposit = [this](Gtk::Widget& context, std::function<void()> onDone) {
      client::showDepositSheet(context, *env->panelClient, urls.get(), translate(), env->toasts(), std::move(onDone),
                               [this](std::shared_ptr<client::DepositSheetModel> m) { deposit = std::move(m); });
    };
  }
  // The theme becomes part of the name, so "plans_page" is kept as "plans_page_light" or
  // "plans_page_dark" and the two runs don't overwrite each other.
  std::string shotOf(const std::string& screen) {
    auto path = shot(screen + (dark() ? "_dark" : "_light"));
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    return path;
  }
  void openPlans() {
    navigator->push(screens.dashboard());
    showWindow();
    click("tab-1");
    // The factory in SetUp sets this pointer, so it shows that the click on the tab really built
    // the page.
    ASSERT_TRUE(purchase);
    ASSERT_TRUE(async::pumpUntil([&] { return !purchase->model().loading; }));
    advance(300ms);
  }
  void answer(const std::string& route, int status, const std::string& body) {
    env->panel->setFault(route, demo::Fault::withStatus(status, body));
  }
  // Waits for both flags, since an order may be in its submitting or its paying stage. False means
  // the wait ended with one of them still set.
  bool settled(const std::shared_ptr<client::OrderPaymentSteps>& steps) {
    return async::pumpUntil([&] { return !steps->submitting && !steps->paying; });
  }
  // The first plan's buy sheet on its yearly period with the demo's coupon checked, or null.
  std::shared_ptr<client::BuySheetModel> openYearWithCoupon() {
    openPlans();
    real_input::click(purchase->cards()[0]->buyButton());
    advance(300ms);
    auto model = opener->model;
    if (!model) return nullptr;
    click("buy-period-year_price");
    advance(50ms);
    type("buy-coupon", "DEMO10");
    click("buy-verify");
    // The check goes through the panel, so the coupon appears some time after the click. A null
    // result lets the calling test stop at its own assertion.
    if (!async::pumpUntil([&] { return model->coupon.has_value(); })) return nullptr;
    advance(50ms);
    return model;
  }
  // The first plan's buy sheet, a year chosen and submitted: its payment step, or null.
  std::shared_ptr<client::OrderPaymentSteps> openPaymentStep() {
    openPlans();
    real_input::click(purchase->cards()[0]->buyButton());
    advance(300ms);
    // A shared copy of the steps, so the order's trade number can still be read after the sheet
    // has closed.
    auto steps = opener->model->steps;
    click("buy-period-year_price");
    advance(50ms);
    click("buy-submit");
    if (!settled(steps)) return nullptr;
    advance(50ms);
    // Step 1 is the payment step. If the order did not get that far, the caller receives null.
    return steps->step == 1 ? steps : nullptr;
  }

  std::shared_ptr<KeepingOpener> opener;
  // One recorder serves the desktop, the purchase page and both sheets, so a link opened from any
  // of them lands in the same list.
  std::shared_ptr<settings_test::RecordingOpener> urls;
  client::PurchasePage* purchase = nullptr;
  std::shared_ptr<client::DepositSheetModel> deposit;
};

// A plan with several periods shows its lowest price with "From", while the single card under
// filter 1 shows a bare "¥20". Buying the second plan must preselect its cheapest period,
// month_price at 3000 fen (¥30), and leave the traffic reset out of the choices.
TEST_F(PurchaseWindow, CardsFollowTheFilterAndBuyTheCheapestPeriod) {
  openPlans();
  EXPECT_TRUE(purchase->filter().is_visible());
  ASSERT_EQ(purchase->cards().size(), 2u);
  EXPECT_EQ(purchase->cards()[0]->priceLabel().get_text(), "From ¥15");
  EXPECT_TRUE(purchase->cards()[0]->hasDescription());
  purchase->filter().tap(1);
  ASSERT_EQ(purchase->cards().size(), 1u);
  EXPECT_EQ(purchase->cards()[0]->priceLabel().get_text(), "¥20");

  purchase->filter().tap(0);
  real_input::click(purchase->cards()[1]->buyButton());
  advance(300ms);
  EXPECT_EQ(opener->asked, std::vector<std::string>{"month_price 3000"});
  ASSERT_TRUE(opener->model);
  EXPECT_EQ(opener->model->periodKey, "month_price");
  EXPECT_TRUE(ui_testing::exists(*window, "buy-period-two_year_price"));
  EXPECT_FALSE(ui_testing::exists(*window, "buy-period-reset_price"));
}

TEST_F(PurchaseWindow, ACouponLowersTheTotalAndAnEditDropsIt) {
  auto model = openYearWithCoupon();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->periodKey, "year_price");
  // Amounts are in fen: 13500 is ¥135 with the coupon taken off.
  EXPECT_EQ(model->finalFen(), 13500);
  EXPECT_TRUE(find("buy-discount").is_visible());
  // The field no longer holds the code that was verified, so both the coupon in the model and its
  // discount row have to go.
  type("buy-coupon", "X");
  advance(50ms);
  EXPECT_FALSE(model->coupon);
  EXPECT_FALSE(ui_testing::exists(*window, "buy-discount"));
}

TEST_F(PurchaseWindow, PayingByLinkClosesTheSheetAndOpensTheBrowser) {
  auto steps = openPaymentStep();
  ASSERT_TRUE(steps);
  EXPECT_TRUE(find("buy-payment-step").is_visible());
  EXPECT_EQ(find<Gtk::Button>("buy-pay").get_sensitive(), true);
  // The choice goes to method 2 and back, which proves that the selection follows the clicks; the
  // payment is then made with method 1, which answers with a link.
  click("buy-method-2");
  advance(50ms);
  EXPECT_EQ(steps->selectedMethodId, 2);
  click("buy-method-1");
  advance(50ms);
  click("buy-pay");
  ASSERT_TRUE(async::pumpUntil([&] { return !urls->opened.empty(); }));
  // The link carries the trade number of this very order, so a link to another order would fail
  // here.
  EXPECT_EQ(urls->opened[0], env->panel->baseUrl() + "/demo/pay/" + *steps->tradeNo);
  // The sheet slides away on virtual time, so the count of open sheets is read only after the
  // clock has moved.
  advance(400ms);
  EXPECT_EQ(host->openSheets(), 0u);
}

// The payment step is taller than the window allows: the wheel scrolls the step's content
// alone, while the handle and the step indicator stay where they are, inside the sheet.
TEST_F(PurchaseWindow, ThePaymentStepScrollsBelowAStillHandleAndStepIndicator) {
  ASSERT_TRUE(openPaymentStep());
  advance(350ms);
  auto& indicator = find("buy-steps");
  auto& content = find("buy-payment-step");
  // Positions mean something only after a layout, and the two taken next are what the scroll is
  // measured against.
  ui_testing::layout(*window);
  const auto indicatorBefore = real_input::onScreen(indicator, {0, 0});
  const auto contentBefore = real_input::onScreen(content, {0, 0});
  real_input::scroll(content, 5);
  // The scrolled window glides there on the frame clock.
  EXPECT_TRUE(async::pumpUntil([&] { return real_input::onScreen(content, {0, 0})[1] < contentBefore[1]; }))
      << "the step's content scrolls";
  // The indicator is compared once the glide is over, so that a late shift would be noticed too.
  real_input::waitSettled(content);
  EXPECT_EQ(real_input::onScreen(indicator, {0, 0})[1], indicatorBefore[1]) << "the step indicator moved";
  EXPECT_TRUE(real_input::visibleOnScreen(indicator)) << "the step indicator left the sheet";
}

// What the home page's reset-traffic button opens: the user's plan with its reset price alone.
TEST_F(PurchaseWindow, ResetModeOffersTheTrafficResetAlone) {
  openPlans();
  // Taken by value, so the sheet's plan does not hang on the page's list.
  const client::PlanData plan = purchase->model().plans.at(0);
  ASSERT_EQ(plan.resetPrice, 500);
  // The application's own opener is used here, so opener->model stays empty and the test looks at
  // widgets and the panel's journal. The opener is a temporary that dies at the end of the
  // statement; the sheet has to live on without it.
  client::AppBuySheetOpener(*env->panelClient, urls.get(), auth_gui::tr, env->toasts())
      .showBuySheet(purchase->widget(), plan, 500, "reset_price", true);
  advance(300ms);
  EXPECT_TRUE(ui_testing::exists(*window, "buy-period-reset_price"));
  EXPECT_FALSE(ui_testing::exists(*window, "buy-period-month_price"));
  click("buy-submit");
  ASSERT_TRUE(async::pumpUntil([&] { return ui_testing::exists(*window, "buy-actual-amount"); }));
  EXPECT_EQ(env->panel->journal("user/order/save").back().body,
            (nlohmann::json{{"plan_id", 1}, {"period", "reset_price"}}));
  shot("buy_sheet_reset_payment_light");
}

// Top-up is a XiaoV2Board panel's.
class TopUpWindow : public PurchaseWindow {
 protected:
  // Set in the constructor because GoogleTest calls SetUp only afterwards, and by then the flavour
  // must be known.
  TopUpWindow() { flavour = demo::Flavour::XiaoV2Board; }
};

TEST_F(TopUpWindow, TheTopUpFieldKeepsFourDigitsAndTheButtonFollowsTheLimits) {
  openSettings();
  click("settings-deposit");
  advance(300ms);
  Gtk::Entry& amount = entry("deposit-amount");
  // The letter is dropped and the digits close up, giving "1234". That fills the field but lies
  // outside the limits, so the button stays off; the preset of 100 lies within them.
  type("deposit-amount", "12a34");
  advance(50ms);
  EXPECT_EQ(amount.get_text(), "1234");
  EXPECT_FALSE(find<Gtk::Button>("deposit-submit").get_sensitive());
  type("deposit-amount", "5");
  EXPECT_EQ(amount.get_text(), "1234");
  click("deposit-preset-100");
  advance(50ms);
  EXPECT_EQ(amount.get_text(), "100");
  EXPECT_TRUE(find<Gtk::Button>("deposit-submit").get_sensitive());
  click("deposit-submit");
  ASSERT_TRUE(async::pumpUntil([&] { return ui_testing::exists(*window, "deposit-actual-amount"); }));
  // The field counts yuan and the order counts fen: 100 is sent as 10000.
  EXPECT_EQ(env->panel->journal("user/order/save").back().body.at("deposit_amount"), 10000);
}

// Typed by key where the cursor stands: a fifth digit is refused there, and the cursor stays.
TEST_F(TopUpWindow, AFifthDigitIsRefusedWhereverItIsTyped) {
  openSettings();
  click("settings-deposit");
  advance(300ms);
  ASSERT_TRUE(deposit);
  Gtk::Entry& amount = entry("deposit-amount");
  // Start, two places inside, and end of a full field. The leading zeros count towards the four
  // digits but not towards the amount, so "0050" is full and still reads as 50.
  for (int cursor : {0, 1, 2, 4}) {
    SCOPED_TRACE(cursor);
    amount.set_text("0050");
    amount.grab_focus();
    amount.set_position(cursor);
    real_input::pressKey(amount, GDK_KEY_9);
    advance(50ms);
    EXPECT_EQ(amount.get_text(), "0050");
    EXPECT_EQ(amount.get_position(), cursor);
    EXPECT_EQ(deposit->amount(), 50);
  }
  amount.set_text("05");
  amount.set_position(1);
  real_input::pressKey(amount, GDK_KEY_7);
  advance(50ms);
  EXPECT_EQ(amount.get_text(), "075") << "a digit that fits goes where it was typed";
  EXPECT_EQ(amount.get_position(), 2);
  // A paste at the cursor inserts what it carries in one go.
  int at = 1;
  // "075" has room for one more digit. At position 1 the paste puts in its "1" and loses "x23",
  // giving "0175"; insert_text moves the position it was handed from 1 to 2.
  amount.insert_text("1x23", -1, at);
  advance(50ms);
  EXPECT_EQ(amount.get_text(), "0175") << "of a paste, the digits that fit";
  EXPECT_EQ(at, 2);
  EXPECT_EQ(deposit->amount(), 175);
}

// A change of language while a sheet is open: each of its steps, and the pages under it, read in
// the new language and back, amounts and the plan's own name rebuilt with them.
class PurchaseLanguage : public TopUpWindow {
 protected:
  // Set before SetUp for the same reason as the flavour, since SetUp hands translate() to the
  // opener.
  PurchaseLanguage() { followsLocale = true; }
};

TEST_F(PurchaseLanguage, TheBuySheetsStepsLeaveNoTextInTheOldLanguage) {
  auto model = openYearWithCoupon();
  ASSERT_TRUE(model);
  // The discount row has to be on screen first, or the round trip would pass without having read
  // its text.
  ASSERT_TRUE(shown("buy-discount"));
  EXPECT_THAT(languageRoundTrip(), testing::IsEmpty()) << "the plan step";
  click("buy-submit");
  ASSERT_TRUE(settled(model->steps));
  advance(50ms);
  ASSERT_EQ(model->steps->step, 1);
  ASSERT_TRUE(shown("buy-pay"));
  EXPECT_THAT(languageRoundTrip(), testing::IsEmpty()) << "the payment step";
}

TEST_F(PurchaseLanguage, TheTopUpSheetsStepsLeaveNoTextInTheOldLanguage) {
  openSettings();
  click("settings-deposit");
  advance(300ms);
  ASSERT_TRUE(deposit);
  click("deposit-preset-200");
  advance(50ms);
  EXPECT_THAT(languageRoundTrip(), testing::IsEmpty()) << "the amount step";
  click("deposit-submit");
  ASSERT_TRUE(async::pumpUntil([&] { return ui_testing::exists(*window, "deposit-actual-amount"); }));
  advance(50ms);
  EXPECT_THAT(languageRoundTrip(), testing::IsEmpty()) << "the payment step";
}

class PurchaseScreens : public PurchaseWindow {
 protected:
  bool dark() const override { return GetParam(); }
};

TEST_P(PurchaseScreens, PlansAndTheBuySheetWithACoupon) {
  openPlans();
  shotOf("plans_page");
  purchase->filter().tap(1);
  advance(300ms);
  shotOf("plans_page_packs");
  purchase->filter().tap(0);
  advance(300ms);

  real_input::click(purchase->cards()[1]->buyButton());
  advance(300ms);
  auto model = opener->model;
  type("buy-coupon", "PRO20");
  click("buy-verify");
  ASSERT_TRUE(async::pumpUntil([&] { return model->coupon.has_value(); }));
  shotOf("buy_sheet_coupon");
  click("buy-submit");
  ASSERT_TRUE(settled(model->steps));
  shotOf("buy_sheet_payment");
  // Escape closes the sheet, and the advance lets it finish leaving before the fixture is torn
  // down.
  real_input::pressKey(*window, GDK_KEY_Escape);
  advance(400ms);
}

// Inherits the theme parameter and helpers but not the tests: a TEST_P runs only for the suite it
// names, which is why this class has its own instantiation below.
class TopUpScreens : public PurchaseScreens {
 protected:
  TopUpScreens() { flavour = demo::Flavour::XiaoV2Board; }
};

TEST_P(TopUpScreens, TheTopUpSheetAndItsPaymentStep) {
  openSettings();
  click("settings-deposit");
  advance(300ms);
  click("deposit-preset-200");
  shotOf("deposit_sheet");
  click("deposit-submit");
  ASSERT_TRUE(async::pumpUntil([&] { return ui_testing::exists(*window, "deposit-actual-amount"); }));
  shotOf("deposit_sheet_payment");
}

TEST_P(PurchaseScreens, PlansPageLoadingErrorAndEmpty) {
  demo::Fault slow = demo::Fault::delayed(1500ms);
  // Only the first fetch is held back, so the later ones in this test answer at once. openPlans()
  // can't be used here, because it waits until loading is over and the loading view would be gone.
  slow.times = 1;
  env->panel->setFault("user/plan/fetch", slow);
  navigator->push(screens.dashboard());
  showWindow();
  click("tab-1");
  ASSERT_TRUE(purchase);
  EXPECT_TRUE(purchase->model().loading);
  shotOf("plans_loading");
  ASSERT_TRUE(async::pumpUntil([&] { return !purchase->model().loading; }));

  answer("user/plan/fetch", 500, R"({"message": "套餐服务维护中"})");
  // The model fetches again on the page already open, so the same page must pass from its plans to
  // the error view, and then to the empty view with its filter hidden.
  async::blockOn(purchase->model().fetchPlans());
  EXPECT_TRUE(find("purchase-error-view").is_visible());
  shotOf("plans_error");

  answer("user/plan/fetch", 200, R"({"data": []})");
  async::blockOn(purchase->model().fetchPlans());
  EXPECT_TRUE(find("purchase-empty").is_visible());
  EXPECT_FALSE(purchase->filter().is_visible());
  shotOf("plans_empty");
}

// The parameter is turned into a word, so a failing test's name ends in "dark" or "light" instead
// of an index.
INSTANTIATE_TEST_SUITE_P(Themes, PurchaseScreens, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
INSTANTIATE_TEST_SUITE_P(Themes, TopUpScreens, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace

}  // namespace purchase_test
