// The order list, the order detail and the gift-card sheet in a real window, opened from the
// settings page, against the demo panel on virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <gtkmm/scrolledwindow.h>

#include "client/screens/settings/order_detail_page.h"
#include "client/screens/settings/orders_page.h"
#include "platform/ui/theme.h"
#include "settings_window.h"

namespace orders_test {

using namespace std::chrono_literals;

namespace {

// A pending order of the demo user, as a save would leave it; its trade number.
std::string addPendingOrder(demo::PanelServer& panel, demo::Order o) {
  // The order is taken by value and filled in inside the lambda, so the return below depends on
  // withState having run the lambda before it comes back.
  panel.withState([&](demo::PanelState& s) {
    o.tradeNo = s.newTradeNo();
    // The order goes to the first account, so that has to be the one the window is signed in with;
    // otherwise the tests would wait for a card that the list does not show.
    o.accountId = s.accounts.front().id;
    s.addOrder(o);
  });
  return o.tradeNo;
}

// A pending quarter of the second plan with a discount.
std::string addDiscountedOrder(demo::PanelServer& panel) {
  // Amounts count hundredths: 6800 is ¥68.00 and 1200 is ¥12.00, on the same scale on which the
  // 13800 of pendingOrder() reads as ¥138.00 on the page.
  demo::Order order;
  order.planId = 2;
  order.period = "quarter_price";
  order.totalAmount = 6800;
  order.discountAmount = 1200;
  return addPendingOrder(panel, order);
}

// The helpers take a test from the settings page to one order. A failed ASSERT inside openOrders()
// or openOrder() ends just that helper, not the test that called it, so the test's next line still
// runs and may fail too.
class OrderScreens : public settings_gui::SettingsWindow {
 protected:
  // The total is what is left to pay, and the balance part is not taken off it again: with a
  // method that adds no fee the page asks for ¥138.00, the whole 13800, not ¥126.00.
  std::string pendingOrder() {
    demo::Order o;
    o.planId = 1;
    o.period = "year_price";
    o.totalAmount = 13800;
    o.balanceAmount = 1200;
    return addPendingOrder(*env->panel, o);
  }
  void openOrders() {
    openSettings();
    click("settings-row-orders");
    ASSERT_TRUE(waitForTop("orders"));
  }
  client::OrdersPage& ordersPage() { return static_cast<client::OrdersPage&>(*navigator->top()); }
  // The cast is not checked, so call this only while the order detail is the top page, as it is
  // after openOrder().
  client::OrderDetailPage& detailPage() { return static_cast<client::OrderDetailPage&>(*navigator->top()); }
  // There are three waits because three things happen in turn: the list has to load before there
  // is a card to click, the page has to become the top one, and the order has to arrive before its
  // status shows.
  void openOrder(const std::string& tradeNo) {
    ASSERT_TRUE(async::pumpUntil([&] { return shown("orders-card-" + tradeNo); }));
    click("orders-card-" + tradeNo);
    ASSERT_TRUE(waitForTop("order-detail"));
    ASSERT_TRUE(async::pumpUntil([&] { return shown("order-status"); }));
  }
  // The journal grows with the requests the panel receives, so the tests compare a count taken
  // before a step with one taken after it instead of expecting a fixed number.
  size_t requestsTo(const std::string& route) { return env->panel->journal(route).size(); }
};

TEST_F(OrderScreens, ThePendingOrderFollowsThePanelUntilPaidAndStopsAsking) {
  const std::string tradeNo = pendingOrder();
  openOrders();
  openOrder(tradeNo);
  EXPECT_EQ(text("order-status"), auth_gui::tr("orders.status_pending"));
  EXPECT_TRUE(shown("order-pay"));
  // No method has been clicked yet, so this is the total with the first one preselected: 138.00 +
  // 1.00 + 1 % of 138.00 (1.38) = 140.38.
  EXPECT_EQ(text("order-pay-total"), auth_gui::tr("purchase.total") + "\uFF1A¥140.38");

  // The demo's first method adds ¥1.00 and 1 % (¥2.38); the instant one nothing.
  EXPECT_TRUE(shown("order-method-1"));
  click("order-method-2");
  ASSERT_TRUE(async::pumpUntil([&] { return text("order-pay-total") == auth_gui::tr("purchase.total") + "\uFF1A¥138.00"; }));

  // This changes the panel's state alone. The page learns of it from its own check, which the 5 s
  // step below makes due.
  env->panel->markOrderPaid(tradeNo);
  advance(5000ms);
  ASSERT_TRUE(async::pumpUntil([&] { return shown("order-status") && text("order-status") == auth_gui::tr("orders.status_paid"); }));
  EXPECT_FALSE(ui_testing::exists(*window, "order-pay"));
  EXPECT_FALSE(detailPage().model().polling());
  // Counted once the page shows the order as paid. The 15 s that follow have room for three more
  // checks at 5 s each, so an unchanged count means the polling has ended.
  const size_t checks = requestsTo("user/order/check");
  advance(15000ms);
  EXPECT_EQ(requestsTo("user/order/check"), checks);

  // Back on the list, which is not reloaded.
  const size_t listLoads = requestsTo("user/order/fetch");
  click("page-back");
  ASSERT_TRUE(waitForTop("orders"));
  advance(1000ms);
  // Time moves first and the pending work of the main loop runs after it, so a reload that the
  // return had started would be in the journal before the counts are compared.
  ui_testing::pumpPending();
  EXPECT_EQ(requestsTo("user/order/fetch"), listLoads);
  EXPECT_TRUE(shown("orders-card-" + tradeNo));
}

// Back stops the page's work at once, not when the page is destroyed after its slide: the
// 5 s check that falls due meanwhile asks nothing and toasts nothing.
TEST_F(OrderScreens, BackOnAPendingOrderStopsItsPollAtOnce) {
  const std::string tradeNo = pendingOrder();
  openOrders();
  openOrder(tradeNo);
  ASSERT_TRUE(detailPage().model().polling());
  const size_t checks = requestsTo("user/order/check");
  // Taking the toasts empties the collection, so the check at the end sees just those that come
  // after Back.
  env->takeToasts();
  // Paid before Back is clicked: a check that still ran would find a changed order and so have
  // something to announce.
  env->panel->markOrderPaid(tradeNo);
  click("page-back");
  ASSERT_EQ(topName(), "orders");
  // In one step, while the page still slides out.
  clock->advance(5000ms);
  // The wait is meant to run out: for up to 500 ms it looks for a request that must not come. The
  // count is compared once more after the 400 ms in which the slide ends.
  EXPECT_FALSE(async::pumpUntil([&] { return requestsTo("user/order/check") > checks; }, 500ms));
  advance(400ms);
  EXPECT_EQ(requestsTo("user/order/check"), checks);
  EXPECT_TRUE(env->takeToasts().empty());
}

TEST_F(OrderScreens, CancelClosesThePageAndLeavesTheOrderCancelled) {
  const std::string tradeNo = pendingOrder();
  openOrders();
  openOrder(tradeNo);
  // Counted with the list already loaded, so a reload caused by the cancel would raise the number.
  const size_t listLoads = requestsTo("user/order/fetch");
  click("order-cancel");
  ASSERT_TRUE(waitForToast(client::ToastKind::success, auth_gui::tr("orders.status_cancelled")));
  ASSERT_TRUE(waitForTop("orders"));
  advance(1000ms);
  ui_testing::pumpPending();
  EXPECT_EQ(requestsTo("user/order/fetch"), listLoads) << "the list waits for a pull, also after a cancel";
  int status = -1;
  // The status is read from the panel's own state, which shows that the cancel arrived there and
  // did not just change the page. The starting value of -1 cannot pass for a real result, and the
  // order has to stay in the panel's list for the lookup to find it.
  env->panel->withState([&](demo::PanelState& s) { status = s.findOrder(tradeNo)->status; });
  EXPECT_EQ(status, 2);
}

TEST_F(OrderScreens, TheTradeNumberIsCopiedWithATap) {
  openOrders();
  // No test adds this order; the demo panel brings it along. That gives it a fixed trade number to
  // compare the clipboard with.
  openOrder("202501010000001001");
  click("order-copy-trade-no");
  ASSERT_TRUE(waitForToast(client::ToastKind::success, auth_gui::tr("common.copy")));
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "202501010000001001");
}

// The gift-card row is missing on the default panel, so the flavour is switched. It is set in the
// constructor because gtest runs that before SetUp, where the window and its panel are prepared.
class GiftCardScreen : public settings_gui::SettingsWindow {
 protected:
  GiftCardScreen() { flavour = demo::Flavour::XiaoV2Board; }
};

TEST_F(GiftCardScreen, ARedeemedCardClosesTheSheetAndReloadsTheBalance) {
  openSettings();
  const std::string before = text("settings-balance-value");
  click("settings-row-gift-card");
  ASSERT_TRUE(async::pumpUntil([&] { return host->openSheets() == 1 && shown("redeem-code"); }));
  advance(300ms);  // the sheet slides in
  click("redeem-submit");
  ASSERT_TRUE(waitForToast(client::ToastKind::error, auth_gui::tr("redeem.error_empty")));
  type("redeem-code", "GIFT-EXPIRED");
  click("redeem-submit");
  ASSERT_TRUE(waitForToast(client::ToastKind::error, auth_gui::tr("redeem.error_expired")));
  // Neither the empty nor the expired code closes the sheet, so the user can correct the entry and
  // submit again.
  EXPECT_EQ(host->openSheets(), 1u);

  // The spaces around the code are deliberate: a code pasted with blanks at its ends has to be
  // redeemed like the bare one.
  real_input::replaceText(entry("redeem-code"), " GIFT-BALANCE ");
  click("redeem-submit");
  const std::string credited = l10n::fill(auth_gui::tr("redeem.success_balance"), {"10"});
  ASSERT_TRUE(waitForToast(client::ToastKind::success, credited));
  advance(400ms);
  ASSERT_TRUE(async::pumpUntil([&] { return host->openSheets() == 0; }));
  // The balance on the page behind the sheet is loaded anew after the success, so the test waits
  // for it to differ from the text read at the start.
  ASSERT_TRUE(async::pumpUntil([&] { return text("settings-balance-value") != before; }));
}

// The parameter picks the scheme: true is dark, false is light. It also ends the picture's name,
// so the two runs do not overwrite each other's files.
class OrderShots : public settings_gui::SettingsWindow, public ::testing::WithParamInterface<bool> {
 protected:
  OrderShots() { flavour = demo::Flavour::XiaoV2Board; }
  void SetUp() override {
    SettingsWindow::SetUp();
    auto& theme = ui::Theme::instance();
    theme.setBackgrounds(ui::Color::fromArgb(0xFFF2F2F7), ui::Color::fromArgb(0xFF121212));
    theme.setDark(GetParam());
  }
  void TearDown() override {
    // The theme is one instance shared by the whole process; left dark, it would carry over into
    // the tests that run next.
    ui::Theme::instance().setDark(false);
    SettingsWindow::TearDown();
  }
  void shotOf(const std::string& screen) {
    // The test checks that the picture was written, not what it shows: nothing here compares it
    // with an earlier one.
    auto path = shot(screen + (GetParam() ? "_dark" : "_light"));
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
  void back() {
    // Pops the page directly, without a click on its back button, and lets 300 ms pass so that the
    // slide does not get into the next picture.
    navigator->pop();
    advance(300ms);
  }
};

TEST_P(OrderShots, ListsDetailsAndTheGiftCardSheet) {
  const std::string pending = addDiscountedOrder(*env->panel);
  openSettings();
  click("settings-row-orders");
  ASSERT_TRUE(waitForTop("orders"));
  ASSERT_TRUE(async::pumpUntil([&] { return shown("orders-card-" + pending); }));
  shotOf("orders_list");

  click("orders-card-" + pending);
  ASSERT_TRUE(waitForTop("order-detail"));
  ASSERT_TRUE(async::pumpUntil([&] { return shown("order-pay"); }));
  shotOf("order_detail_pending");
  auto* list = dynamic_cast<Gtk::ScrolledWindow*>(&find("order-list"));
  ASSERT_TRUE(list);
  // GTK limits the value to the upper end less the height of the visible part, so asking for the
  // upper end scrolls to the very bottom.
  list->get_vadjustment()->set_value(list->get_vadjustment()->get_upper());
  shotOf("order_detail_pending_pay");
  env->panel->markOrderPaid(pending);
  advance(5000ms);
  ASSERT_TRUE(async::pumpUntil([&] { return shown("order-status") && !ui_testing::exists(*window, "order-pay"); }));
  shotOf("order_detail_paid");
  back();

  // The fault has to be in place before the click, because the page asks for the order as it
  // opens.
  env->panel->setFault("user/order/detail", demo::Fault::withStatus(500, R"({"message":"The order service is resting"})"));
  click("orders-card-" + pending);
  ASSERT_TRUE(async::pumpUntil([&] { return topName() == "order-detail" && shown("order-error"); }));
  shotOf("order_detail_error");
  // An answer held back for ten minutes keeps the page in its loading state for as long as the
  // picture needs.
  env->panel->setFault("user/order/detail", demo::Fault::delayed(10min));
  click("order-retry");
  ASSERT_TRUE(async::pumpUntil([&] { return shown("order-loading"); }));
  shotOf("order_detail_loading");
  back();
  env->panel->clearFaults();
  // The second step back leaves the order list as well. The pictures below need a list that is
  // opened anew and so meets the faults set for its loading.
  back();

  // An empty list is a successful answer without entries and leads to the empty state; the 500
  // further down leads to the error state with the panel's message.
  env->panel->setFault("user/order/fetch", demo::Fault::withStatus(200, R"({"data":[]})"));
  click("settings-row-orders");
  ASSERT_TRUE(async::pumpUntil([&] { return topName() == "orders" && shown("orders-empty"); }));
  shotOf("orders_empty");
  back();
  env->panel->setFault("user/order/fetch", demo::Fault::withStatus(500, R"({"message":"The order service is resting"})"));
  click("settings-row-orders");
  ASSERT_TRUE(async::pumpUntil([&] { return topName() == "orders" && shown("orders-error"); }));
  shotOf("orders_error");
  back();
  env->panel->clearFaults();

  click("settings-row-gift-card");
  ASSERT_TRUE(async::pumpUntil([&] { return host->openSheets() == 1 && shown("redeem-code"); }));
  type("redeem-code", "GIFT-PLAN");
  shotOf("gift_card_sheet");
}

INSTANTIATE_TEST_SUITE_P(Schemes, OrderShots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

// Declared ahead because the two types need each other: the case holds a function that takes the
// fixture, and the fixture's base is a template over the case.
class OrderLanguage;

struct OrderLanguageCase {
  // It becomes the last part of the test's name, so it has to be unique among the cases and made
  // of letters, digits and underscores.
  const char* name;
  // From the settings page to the screen under test, as a person gets there.
  std::function<void(OrderLanguage&)> open;
};

// The members are public so that the functions of the cases, which stand outside the class, can
// drive the window through them.
class OrderLanguage : public settings_gui::SettingsWindow, public ::testing::WithParamInterface<OrderLanguageCase> {
 public:
  OrderLanguage() {
    flavour = demo::Flavour::XiaoV2Board;
    followsLocale = true;
  }
  void tap(const std::string& name) { click(name); }
  void waitShown(const std::string& name) {
    ASSERT_TRUE(async::pumpUntil([&] { return shown(name); })) << name;
    advance(300ms);  // a page or sheet slides in
  }
  // Call this before the tap that opens the screen, since the request goes out on opening.
  void answer(const std::string& route, int status, const std::string& body) {
    env->panel->setFault(route, demo::Fault::withStatus(status, body));
  }
  // Set by the test before it runs the case's open function, which builds the card's name from it.
  std::string pending;
};

// Every text of the screen and of the pages under it reads in the chosen language, and back;
// the panel's own data and messages stay as the panel sent them.
TEST_P(OrderLanguage, LeavesNoTextInTheOldLanguage) {
  pending = addDiscountedOrder(*env->panel);
  openSettings();
  GetParam().open(*this);
  // A failed ASSERT in waitShown() leaves only waitShown(), so without this line the round trip
  // would be made on a screen that never opened.
  if (HasFatalFailure()) return;
  EXPECT_THAT(languageRoundTrip(), testing::IsEmpty());
}

// Ends with the pending order's card in sight, so the cases that go on to an order can tap a card
// right away.
void openOrderList(OrderLanguage& t) {
  t.tap("settings-row-orders");
  t.waitShown("orders-card-" + t.pending);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, OrderLanguage,
    ::testing::Values(OrderLanguageCase{"OrderList", openOrderList},
                      OrderLanguageCase{"EmptyOrderList",
                                        [](OrderLanguage& t) {
                                          t.answer("user/order/fetch", 200, R"({"data":[]})");
                                          t.tap("settings-row-orders");
                                          t.waitShown("orders-empty");
                                        }},
                      OrderLanguageCase{"FailedOrderList",
                                        [](OrderLanguage& t) {
                                          t.answer("user/order/fetch", 500, R"({"message":"The order service is resting"})");
                                          t.tap("settings-row-orders");
                                          t.waitShown("orders-retry");
                                        }},
                      OrderLanguageCase{"PendingOrder",
                                        [](OrderLanguage& t) {
                                          openOrderList(t);
                                          t.tap("orders-card-" + t.pending);
                                          // The payment part is what sets a pending order apart
                                          // from a paid one, so waiting for it covers its texts as
                                          // well.
                                          t.waitShown("order-pay");
                                        }},
                      OrderLanguageCase{"PaidOrder",
                                        [](OrderLanguage& t) {
                                          openOrderList(t);
                                          t.tap("orders-card-202501010000001001");
                                          t.waitShown("order-status");
                                        }},
                      OrderLanguageCase{"GiftCardSheet",
                                        [](OrderLanguage& t) {
                                          t.tap("settings-row-gift-card");
                                          t.waitShown("redeem-code");
                                        }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace orders_test
