// Ordering and paying from the buy and top-up sheets against a demo panel on loopback, signed in
// as the demo user (balance ¥50), and the money and answer rules underneath.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/controllers/purchase/buy_sheet_model.h"
#include "client/controllers/purchase/deposit_sheet_model.h"
#include "client/controllers/purchase/order_payment.h"
#include "client/controllers/purchase/purchase_page_model.h"
#include "platform/async/run.h"
#include "unit/settings/settings_fixture.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace {

using client::BuySheetModel;
using client::CheckoutAnswer;
using client::DepositSheetModel;
using client::OrderPaymentSteps;
using client::PlanData;
using client::ToastKind;
using nlohmann::json;

// Prices are in fen, so monthPrice 1500 is ¥15 and yearPrice 15000 is ¥150. The sheets below get
// their price and period as separate arguments, so a test that passes 15000 with "year_price" has
// to stay in step with the values here.
PlanData demoPlan(int id = 1) {
  PlanData p;
  p.id = id;
  p.name = "Starter";
  p.monthPrice = 1500;
  p.quarterPrice = 4000;
  p.yearPrice = 15000;
  p.resetPrice = 500;
  return p;
}

// Fixture for the tests that talk to the demo panel. A test calls start() or startStock() first,
// since the helpers here reach through env. Tests that loop over cases start a new panel for each
// case, so orders, journal entries and toasts of one case can't leak into the next.
class Ordering : public settings_test::SignedIn {
 protected:
  // Builds the environment by hand for a panel that gives the stock answers of the chosen flavour.
  // The token is issued on the panel itself and stored through the client, so no login request is
  // involved.
  void startStock(demo::Flavour flavour) {
    demo::PanelOptions options;
    options.flavour = flavour;
    options.stock = true;
    env = std::make_unique<auth_test::DemoPanelClient>(options);
    opener = std::make_shared<settings_test::RecordingOpener>();
    token = env->panel->issueToken(demo::kDemoEmail);
    // Saving is asynchronous; it has to finish before a test sends requests that need the
    // signed-in user.
    async::blockOn(env->panelClient->saveAuthToken(token));
    // Drops whatever toasts have gathered so far, because the tests compare exact toast lists.
    env->takeToasts();
  }
  // Keeps the journal's order, which lets a test compare a whole sequence of calls. The prefix
  // leaves out coupon and plan requests, so those may happen in between without upsetting the
  // comparison.
  std::vector<std::string> orderRoutes() {
    std::vector<std::string> out;
    for (const auto& e : env->panel->journal()) {
      if (e.route.starts_with("user/order/")) out.push_back(e.route);
    }
    return out;
  }
  // The trade number must belong to an order the panel holds, since the result of findOrder is
  // dereferenced without a check. The status is copied out inside the callback, so no pointer into
  // the panel's state is kept.
  int orderStatus(const std::string& tradeNo) {
    int status = -1;
    env->panel->withState([&](demo::PanelState& s) { status = s.findOrder(tradeNo)->status; });
    return status;
  }
  // Puts an order of the demo account straight into the panel's state, past the save route.
  // Despite the name the caller picks the status: 0 makes a pending order, and 3 is used for one
  // that must be left alone.
  void addPending(const std::string& tradeNo, int status) {
    env->panel->withState([&](demo::PanelState& s) {
      demo::Order o;
      o.tradeNo = tradeNo;
      o.accountId = s.findAccount(demo::kDemoEmail)->id;
      o.planId = 1;
      o.period = "month_price";
      o.status = status;
      o.totalAmount = 1500;
      s.addOrder(o);
    });
  }
  // Waits until no step of the sheet runs any more (only the test holds the steps then).
  // Until the requests a closed sheet had sent are answered.
  void settle(const std::shared_ptr<OrderPaymentSteps>& steps) {
    // Watches the scope of the client's purchases and not that of the sheet, which may be stopped
    // or destroyed by now. A null steps pointer makes the wait fail. The ASSERT ends only this
    // helper, so the calling test carries on after a failure.
    auto& flow = env->panelClient->purchases().scope();
    ASSERT_TRUE(async::pumpUntil([&] { return steps && flow.pending() == 0; }));
  }
};

// ---- rules ----

TEST(OrderMoney, PeriodsCouponsFeesAndCostTexts) {
  // No panel is running here; the models are only asked for sums, so nothing in this test needs a
  // connection.
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panel{prefs};
  client::ToastCenter toasts;
  PlanData plan;
  plan.monthPrice = 1500;
  plan.yearPrice = 0;
  plan.resetPrice = 3000;
  auto keys = [](const std::vector<client::PricedPeriod>& periods) {
    std::vector<std::string> out;
    for (const auto& p : periods) out.push_back(p.key);
    return out;
  };
  // The year is priced at 0 and the quarter has no price, so only the month is left. The reset
  // price stays out unless the second argument asks for it.
  EXPECT_EQ(keys(client::buyablePeriods(plan, false)), std::vector<std::string>{"month_price"});
  // With the flag set the list turns over completely: the month still costs 1500, yet only the
  // reset is offered.
  EXPECT_EQ(keys(client::buyablePeriods(plan, true)), std::vector<std::string>{"reset_price"});
  plan.resetPrice = 0;
  EXPECT_TRUE(client::buyablePeriods(plan, true).empty());

  // The discount row is what the coupon took off: the period price minus the total.
  struct CouponCase {
    // Type 1 takes off fen and type 2 a percentage. 15 % of 1999 is 299.85, rounded to 300, which
    // leaves 1699. The discount stays between 0 and the price: 5000 off 1999 gives 1999, and a
    // negative value gives 0. A coupon without a type counts as a fixed amount, one without a
    // value takes nothing off. The extreme values guard against overflow when the sign or the
    // percentage is worked out.
    const char* coupon;
    int64_t price, discount, total;
  } coupons[] = {
      {R"({"type":1,"value":5000})", 1999, 1999, 0},
      {R"({"type":2,"value":15})", 1999, 300, 1699},
      {R"({"type":2,"value":150})", 1000, 1000, 0},
      {R"({"type":1,"value":-500})", 1500, 0, 1500},
      {R"({"type":2,"value":-10})", 1500, 0, 1500},
      {R"({"type":1,"value":-9223372036854775808})", 1500, 0, 1500},
      {R"({"type":1,"value":9223372036854775807})", 1500, 1500, 0},
      {R"({"type":2,"value":-9223372036854775808})", 1500, 0, 1500},
      {R"({"type":1})", 1999, 0, 1999},
      {R"({"value":300})", 1999, 300, 1699},
  };
  for (const auto& c : coupons) {
    SCOPED_TRACE(c.coupon);
    // The price passed in is what counts, not the plan's own month price of 1500; most rows use a
    // different one. The null opener is fine because nothing is paid.
    BuySheetModel sheet(panel, auth_test::keyAsText, client::Toasts(toasts), demoPlan(), c.price, "month_price", false,
                        nullptr);
    // Sets the coupon directly and so skips the panel's check, which lets the table use values a
    // panel would hardly send.
    sheet.coupon = client::CouponData::fromJson(json::parse(c.coupon));
    EXPECT_EQ(sheet.discountFen(), c.discount);
    EXPECT_EQ(sheet.finalFen(), c.total);
  }

  // A fee below zero counts as none; the amount to pay holds at the top of the range.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The fee is the fixed part plus the percentage of the total: 100 + 1 % of 1999 (19.99, rounded
  // to 20) makes 120, so 2119 is to be paid. 0.01 % of 1999 is about 0.2 fen and rounds to 0.
  // Numbers may also come as text: "100" and "2.5" on 1000 give 100 + 25. The floor at zero
  // applies to the sum and not to each part, so -100 with 10 % of 2000 is still 100.
  struct FeeCase {
    const char* methods;
    // An empty selection, or an id that isn't in the list such as 7, means no fee and not an
    // error.
    std::optional<int64_t> selected;
    int64_t total, fee, pay;
  } fees[] = {
      {R"([{"id":1,"handling_fee_fixed":100,"handling_fee_percent":1}])", 1, 1999, 120, 2119},
      {R"([{"id":1,"handling_fee_percent":"0.01"}])", 1, 1999, 0, 1999},
      {R"([{"id":1,"handling_fee_fixed":100}, {"id":2}])", 2, 1999, 0, 1999},
      {R"([{"id":1,"handling_fee_fixed":100}])", 7, 1999, 0, 1999},
      {R"([{"id":1,"handling_fee_fixed":100}])", std::nullopt, 1999, 0, 1999},
      {R"([{"id":1,"handling_fee_fixed":"100","handling_fee_percent":"2.5"}])", 1, 1000, 125, 1125},
      {R"([{"id":1,"handling_fee_fixed":-100}])", 1, 1999, 0, 1999},
      {R"([{"id":1,"handling_fee_percent":-50}])", 1, 1999, 0, 1999},
      {R"([{"id":1,"handling_fee_fixed":-100,"handling_fee_percent":10}])", 1, 2000, 100, 2100},
      {R"([{"id":1,"handling_fee_fixed":1e300}])", 1, 1999, kMax, kMax},
      {R"([{"id":1,"handling_fee_fixed":100}])", 1, kMax - 50, 100, kMax},
  };
  for (const auto& c : fees) {
    SCOPED_TRACE(c.methods);
    auto steps = OrderPaymentSteps::create(panel, auth_test::keyAsText, client::Toasts(toasts),
                                           OrderPaymentSteps::buying(), nullptr);
    steps->paymentMethods = client::readPaymentMethods(json::parse(c.methods));
    steps->selectedMethodId = c.selected;
    // The order is normally filled from the panel's detail answer. Here only its total is set, so
    // the amount the percentage works on is exactly c.total.
    steps->order.emplace().totalAmount = c.total;
    EXPECT_EQ(steps->feeAmount(), c.fee);
    EXPECT_EQ(steps->payAmount(), c.pay);
  }

  // The sign is U+2212, the true minus, followed by a space; a plain hyphen would fail the
  // comparison. Whole yuan lose their decimals, so 500 fen reads ¥5 while 1999 reads ¥19.99.
  EXPECT_EQ(client::deductionText(500), "\u2212 ¥5");
  EXPECT_EQ(client::deductionText(1999), "\u2212 ¥19.99");
  EXPECT_EQ(client::additionText(1000), "+ ¥10");
}

TEST(OrderMoney, PaymentMethodListsAreListsOfReadableMethods) {
  // No list and a null list both mean that there are no methods. Any other value that isn't a list
  // throws, as the object further down shows.
  EXPECT_TRUE(client::readPaymentMethods(std::nullopt).empty());
  EXPECT_TRUE(client::readPaymentMethods(json(nullptr)).empty());
  // The 7 and the "x" are skipped because they are no objects. The entry without an id is kept,
  // which makes two of four.
  EXPECT_EQ(client::readPaymentMethods(json::parse(R"([{"id":3,"name":"A"}, 7, "x", {"name":"B"}])")).size(), 2u);
  EXPECT_THROW(client::readPaymentMethods(json::parse(R"({"id":1})")), std::runtime_error);
  // An id that is present must be an integer. One bad id rejects the whole list instead of
  // dropping that entry, and a failed order creation further down relies on this.
  EXPECT_THROW(client::readPaymentMethods(json::parse(R"([{"id":1.5}])")), std::exception);
  EXPECT_THROW(client::readPaymentMethods(json::parse(R"([{"id":"2"}])")), std::exception);
}

TEST(CheckoutAnswers, OnlyTrueOrAWebLinkCountAsPaidOrPaying) {
  using Kind = CheckoutAnswer::Kind;
  struct Case {
    const char* body;
    Kind kind;
    const char* link;
  } cases[] = {
      {R"({"data": true})", Kind::paid, ""},
      {R"({"type": -1, "data": true})", Kind::paid, ""},
      {R"({"data": "https://pay.example.com/p?id=1"})", Kind::link, "https://pay.example.com/p?id=1"},
      {R"({"type": 1, "data": "http://127.0.0.1:9/pay"})", Kind::link, "http://127.0.0.1:9/pay"},
      {R"({"type": 0, "data": "https://qr.example.com/abc"})", Kind::qrCode, ""},
      {R"({"type": 0, "data": "weixin://wxpay/bizpayurl?pr=1"})", Kind::qrCode, ""},
      {R"({"type": 2, "data": false})", Kind::declined, ""},
      {R"({"data": false})", Kind::declined, ""},
      {R"({"data": "alipays://platformapi/startapp"})", Kind::unsettled, ""},
      {R"({"data": "HTTPS://pay.example.com"})", Kind::unsettled, ""},
      {R"({"data": "httpfoo"})", Kind::badLink, ""},
      {R"({"data": "http://"})", Kind::badLink, ""},
      {R"({"data": "https:///nohost"})", Kind::badLink, ""},
      {R"({"data": 1})", Kind::unsettled, ""},
      {R"({"data": {"url": "https://x"}})", Kind::unsettled, ""},
      {R"({"data": {"type": 0, "data": "https://qr.example.com"}})", Kind::qrCode, ""},
      {R"({"data": {"type": 1, "data": "https://pay.example.com"}})", Kind::link, "https://pay.example.com"},
      {R"({})", Kind::unsettled, ""},
      {R"("https://pay.example.com")", Kind::unsettled, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Comparing the whole struct also proves that a refused address isn't handed on in the link
    // field.
    EXPECT_EQ(client::readCheckoutAnswer(json::parse(c.body)), (CheckoutAnswer{c.kind, c.link}));
  }
}

TEST(DepositAmounts, TheFieldTakesFourDigitsAndTheOrderOneToAThousandYuan) {
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panel{prefs};
  client::ToastCenter toasts;
  // Everything but digits is dropped first and the rest is cut to four. The decimal point goes as
  // well, so "¥ 5.0" becomes "50" and not 5.
  EXPECT_EQ(DepositSheetModel::acceptedText("12a34"), "1234");
  EXPECT_EQ(DepositSheetModel::acceptedText("12345"), "1234");
  EXPECT_EQ(DepositSheetModel::acceptedText("¥ 5.0"), "50");
  // Works out which part of the typed text still fits behind or into the current one. Leading
  // zeros use up room: "0050" is full and takes nothing, while "05" has two places left and keeps
  // "12" of "1x23".
  struct Insertion {
    const char* current;
    const char* typed;
    const char* kept;
  } insertions[] = {
      {"", "12a34", "1234"}, {"0050", "9", ""}, {"005", "9", "9"}, {"05", "1x23", "12"},
      {"12", "¥", ""},       {"", "", ""},      {"1234", "", ""},
  };
  for (const auto& c : insertions) {
    EXPECT_EQ(DepositSheetModel::acceptedInsertion(c.current, c.typed), c.kept) << c.current << " + " << c.typed;
  }
  // Leading zeros don't change the value or make it octal, blanks around the digits are ignored,
  // and an empty field counts as 0, which lies below the minimum.
  EXPECT_EQ(DepositSheetModel::yuanOf("0050"), 50);
  EXPECT_EQ(DepositSheetModel::yuanOf(""), 0);
  EXPECT_EQ(DepositSheetModel::yuanOf(" 7 "), 7);

  // Both ends of the range are allowed, 1 and 1000 yuan. The field itself lets 9999 through, so
  // the limit has to be applied here and not while typing.
  struct Case {
    const char* text;
    bool enabled;
  } cases[] = {{"", false}, {"0", false}, {"1", true}, {"1000", true}, {"1001", false}, {"9999", false}, {"0050", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DepositSheetModel sheet(panel, auth_test::keyAsText, client::Toasts(toasts), nullptr, nullptr);
    sheet.setAmountText(c.text);
    EXPECT_EQ(sheet.canSubmit(), c.enabled);
  }
  DepositSheetModel sheet(panel, auth_test::keyAsText, client::Toasts(toasts), nullptr, nullptr);
  sheet.setAmountText("0050");
  // The field holds yuan but the panel is sent fen: "0050" is 50 yuan and goes out as 5000. A
  // top-up is an order with plan id 0 and the period "deposit".
  EXPECT_EQ(sheet.orderBody(), (json{{"plan_id", 0}, {"period", "deposit"}, {"deposit_amount", 5000}}));
  // A preset replaces the typed text instead of adding to it, and the amount is read back from
  // that text: 200 yuan are 20000 fen.
  sheet.choosePreset(200);
  EXPECT_EQ(sheet.amountText, "200");
  EXPECT_EQ(sheet.amountFen(), 20000);
}

TEST(PlansPage, TrafficPacksAndTheFilter) {
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panel{prefs};
  // The stray 7 is skipped, leaving four plans. Plans 2 and 4 carry a one-time price and count as
  // traffic packs, and the reset price of plan 2 doesn't change that. Plan 1 has only a month
  // price of 0 and still lands with the subscriptions.
  auto plans = client::PurchasePageModel::plansOf(json::parse(R"([
      {"id":1, "month_price": 0},
      {"id":2, "onetime_price": 2000, "reset_price": 100},
      {"id":3, "year_price": 100},
      {"id":4, "onetime_price": 500},
      7])"));
  ASSERT_EQ(plans.size(), 4u);
  client::PurchasePageModel page(panel, auth_test::keyAsText);
  page.plans = plans;
  auto ids = [&] {
    std::vector<int64_t> out;
    for (const auto& p : page.shownPlans()) out.push_back(p.id);
    return out;
  };
  EXPECT_TRUE(page.hasBothTypes());
  // No filter has been set yet, so this also fixes the default: subscriptions show first.
  EXPECT_EQ(ids(), (std::vector<int64_t>{1, 3}));
  page.setFilter(1);
  EXPECT_EQ(ids(), (std::vector<int64_t>{2, 4}));
  // One kind only: everything shows, whatever the filter says.
  page.plans = {plans[1], plans[3]};
  EXPECT_FALSE(page.hasBothTypes());
  EXPECT_EQ(ids(), (std::vector<int64_t>{2, 4}));

  EXPECT_TRUE(client::PurchasePageModel::plansOf(std::nullopt).empty());
  EXPECT_TRUE(client::PurchasePageModel::plansOf(json(nullptr)).empty());
  // An object in place of the list is an error and not an empty page; the fetch test below relies
  // on that to show a failure.
  EXPECT_THROW(client::PurchasePageModel::plansOf(json::object()), std::runtime_error);
}

// ---- against the panel ----

TEST_F(Ordering, PlansPageLoadsKeepsPlansWhileReloadingAndShowsFailuresInPlace) {
  // The same page object goes through the whole test, because each fetch depends on what the one
  // before left behind: its plans and its error.
  start();
  client::PurchasePageModel page(*env->panelClient, auth_test::keyAsText);
  async::blockOn(page.fetchPlans());
  EXPECT_FALSE(page.loading);
  EXPECT_FALSE(page.error);
  ASSERT_EQ(page.plans.size(), 3u);
  EXPECT_TRUE(page.hasBothTypes());

  // A reload keeps the plans on screen, no spinner.
  std::vector<bool> loadingSeen;
  page.setOnChanged([&] { loadingSeen.push_back(page.loading); });
  async::blockOn(page.fetchPlans());
  // Two redraws per fetch, one at the start and one at the end. Neither shows the spinner, since
  // there are plans to look at.
  EXPECT_EQ(loadingSeen, (std::vector<bool>{false, false}));
  page.setOnChanged(nullptr);

  // The status is 200 but the data is no list. The fetch fails with the page's own text, and the
  // three plans already loaded stay.
  answer("user/plan/fetch", 200, R"({"data": {"id": 1}})");
  async::blockOn(page.fetchPlans());
  EXPECT_EQ(page.error, "purchase.fetch_failed");
  EXPECT_EQ(page.plans.size(), 3u);

  // When the panel sends a message with the failure, that message is shown in place of the general
  // text.
  answer("user/plan/fetch", 500, R"({"message": "维护中"})");
  async::blockOn(page.fetchPlans());
  EXPECT_EQ(page.error, "维护中");

  // Null is a valid answer that means no plans, unlike the two failures above. It empties the page
  // and also clears the old error.
  answer("user/plan/fetch", 200, R"({"data": null})");
  async::blockOn(page.fetchPlans());
  EXPECT_FALSE(page.error);
  EXPECT_TRUE(page.plans.empty());
  // On an empty page a pull shows the spinner again.
  page.setOnChanged([&] { loadingSeen.push_back(page.loading); });
  // The vector still holds the two entries from the earlier reload, which would spoil the
  // comparison.
  loadingSeen.clear();
  async::blockOn(page.fetchPlans());
  EXPECT_EQ(loadingSeen, (std::vector<bool>{true, false}));
}

TEST_F(Ordering, PendingOrdersAreCancelledOneByOneBeforeTheSave) {
  start();
  // Two pending orders around a finished one: the cancels must pick by status 0 and not simply
  // take the first or the newest order.
  addPending("T-PENDING-1", 0);
  addPending("T-DONE", 3);
  addPending("T-PENDING-2", 0);
  BuySheetModel sheet(*env->panelClient, auth_test::keyAsText, env->toasts(), demoPlan(), 15000, "year_price", false, opener.get());
  async::blockOn(sheet.steps->submitOrder(sheet.orderBody()));

  // The order of the calls matters: old orders are cancelled before the save, and the detail and
  // the methods are read only once the save has given a trade number.
  EXPECT_EQ(orderRoutes(), (std::vector<std::string>{"user/order/fetch", "user/order/cancel", "user/order/cancel",
                                                     "user/order/save", "user/order/detail",
                                                     "user/order/getPaymentMethod"}));
  // In the order of the panel's list, which puts the newest first.
  auto cancels = env->panel->journal("user/order/cancel");
  EXPECT_EQ(cancels[0].body, (json{{"trade_no", "T-PENDING-2"}}));
  EXPECT_EQ(cancels[1].body, (json{{"trade_no", "T-PENDING-1"}}));
  EXPECT_EQ(orderStatus("T-DONE"), 3);
  EXPECT_EQ(env->panel->journal("user/order/save")[0].body, (json{{"plan_id", 1}, {"period", "year_price"}}));
  // The trade number travels as a query parameter.
  EXPECT_EQ(env->panel->journal("user/order/detail")[0].query.at("trade_no"), *sheet.steps->tradeNo);

  auto& steps = *sheet.steps;
  EXPECT_EQ(steps.step, 1);
  EXPECT_FALSE(steps.submitting);
  // The user's balance of ¥50 goes against the year price: 15000 - 5000 leaves 10000. The fee is
  // then taken on what is left, 100 + 1 % of 10000 = 200, so 10200 is to be paid.
  EXPECT_EQ(steps.order->balanceAmount, 5000);
  EXPECT_EQ(steps.orderTotal(), 10000);
  ASSERT_EQ(steps.paymentMethods.size(), 4u);
  // The first method is chosen without the user doing anything, so the pay button has something to
  // work with at once.
  EXPECT_EQ(steps.selectedMethodId, 1);
  // The demo's first method: ¥1 and 1 %.
  EXPECT_EQ(steps.feeAmount(), 200);
  EXPECT_EQ(steps.payAmount(), 10200);
}

TEST_F(Ordering, PendingListShapesAndAFailingCancelStillLeadToTheSave) {
  start();
  // Entries that must be passed over: a status given as text, a missing trade number, an empty
  // one, and a 5 that is no object. "B" is a proper pending order, placed after 42 to show that it
  // isn't reached once that cancel has failed.
  answer("user/order/fetch", 200,
         R"({"data": [{"status": "0", "trade_no": "A"}, {"status": 0}, {"status": 0, "trade_no": ""},
                      {"status": 0, "trade_no": 42}, {"status": 0, "trade_no": "B"}, 5]})");
  env->panel->setFault("user/order/cancel", demo::Fault::withStatus(500, R"({"message":"busy"})"));
  BuySheetModel sheet(*env->panelClient, auth_test::keyAsText, env->toasts(), demoPlan(), 15000, "year_price", false, opener.get());
  async::blockOn(sheet.steps->submitOrder(sheet.orderBody()));
  auto cancels = env->panel->journal("user/order/cancel");
  // Only the numeric trade number 42 is tried (as its text), and its failure ends the walk.
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].body, (json{{"trade_no", "42"}}));
  // Cancelling is only a courtesy before the save: its failure neither stops the new order nor
  // shows a toast.
  EXPECT_EQ(env->panel->journal("user/order/save").size(), 1u);
  EXPECT_EQ(sheet.steps->step, 1);
  EXPECT_TRUE(toastsNow(ToastKind::error).empty());
}

TEST_F(Ordering, ACreationThatFailsStaysOnTheFirstStepWithAToast) {
  // The saved field tells whether the panel holds a pending order afterwards. When the save itself
  // gets a canned answer nothing is stored; when a later request fails, the order already exists
  // although the sheet goes back to its first step.
  struct Case {
    const char* name;
    const char* route;
    int status;
    const char* body;
    const char* toast;
    bool saved;
  } cases[] = {
      {"save answers a number", "user/order/save", 200, R"({"data": 12345})", "purchase.order_failed", false},
      {"panel refuses", "user/order/save", 400, R"({"message":"该订阅周期无法进行购买"})", "该订阅周期无法进行购买", false},
      {"method id no integer", "user/order/getPaymentMethod", 200, R"({"data": [{"id": "1", "name": "A"}]})",
       "purchase.order_failed", true},
      {"method id a real", "user/order/getPaymentMethod", 200, R"({"data": [{"id": 1.5}]})", "purchase.order_failed",
       true},
      {"detail no object", "user/order/detail", 200, R"({"data": [1]})", "purchase.order_failed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own panel, or the order left by one would show up as pending in the
    // next.
    start();
    answer(c.route, c.status, c.body);
    BuySheetModel sheet(*env->panelClient, auth_test::keyAsText, env->toasts(), demoPlan(), 15000, "year_price", false, opener.get());
    int redraws = 0;
    sheet.setOnChanged([&] { ++redraws; });
    async::blockOn(sheet.steps->submitOrder(sheet.orderBody()));
    EXPECT_EQ(sheet.steps->step, 0);
    EXPECT_FALSE(sheet.steps->submitting);
    // The trade number isn't kept even where the save succeeded; the next submit finds such an
    // order in the panel's list and cancels it.
    EXPECT_FALSE(sheet.steps->tradeNo);
    // One redraw when submitting begins and one when it ends. The failed step in between must not
    // be drawn on its own.
    EXPECT_EQ(redraws, 2);
    EXPECT_EQ(toastsNow(ToastKind::error), std::vector<std::string>{c.toast});
    bool pending = false;
    env->panel->withState([&](demo::PanelState& s) {
      for (const demo::Order* o : s.ordersOf(s.findAccount(demo::kDemoEmail)->id)) pending = pending || o->status == 0;
    });
    EXPECT_EQ(pending, c.saved);
    // Called by hand to end the case; the framework runs TearDown once more after the test body,
    // so it has to bear being called again.
    TearDown();
  }
}

TEST_F(Ordering, NoPaymentMethodsLeaveThePayButtonOff) {
  start();
  // Having no methods isn't a failed creation: the order stands and the sheet moves on to the
  // payment step.
  answer("user/order/getPaymentMethod", 200, R"({"data": null})");
  BuySheetModel sheet(*env->panelClient, auth_test::keyAsText, env->toasts(), demoPlan(), 15000, "year_price", false, opener.get());
  async::blockOn(sheet.steps->submitOrder(sheet.orderBody()));
  EXPECT_EQ(sheet.steps->step, 1);
  EXPECT_TRUE(sheet.steps->paymentMethods.empty());
  EXPECT_FALSE(sheet.steps->canPay());
  // payOrder is called past the disabled button. It must refuse by itself, without sending a
  // checkout.
  async::blockOn(sheet.steps->payOrder());
  EXPECT_TRUE(env->panel->journal("user/order/checkout").empty());
}

// Link, settled, QR payload and declined charge, in the fork's answers and the stock ones.
TEST_F(Ordering, OnlyALinkOrTrueCountAndTheRestPointAtTheOrderList) {
  // One row per demo payment method. The toast is null in the link row because that branch doesn't
  // read it. Only method 2 settles the order at once and moves it to status 3.
  struct Case {
    int64_t method;
    bool link;
    ToastKind kind;
    const char* toast;
    int status;  // of the order afterwards
  } cases[] = {
      {1, true, ToastKind::success, nullptr, 0},
      {2, false, ToastKind::success, "purchase.pay_success", 3},
      {3, false, ToastKind::info, "purchase.pay_qr_pending", 0},
      {4, false, ToastKind::info, "purchase.pay_declined", 0},
  };
  // The flavour counts only for the stock rows, since start() takes none. The same expectations
  // for all three panels show that the different answer shapes lead to the same outcome.
  struct Panel {
    const char* name;
    bool stock;
    demo::Flavour flavour;
  } panels[] = {{"fork", false, demo::Flavour::V2Board},
                {"stock V2Board", true, demo::Flavour::V2Board},
                {"stock XBoard", true, demo::Flavour::XBoard}};
  for (const auto& panel : panels) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(panel.name) + " " + std::to_string(c.method));
      if (panel.stock) {
        startStock(panel.flavour);
      } else {
        start();
      }
      BuySheetModel sheet(*env->panelClient, auth_test::keyAsText, env->toasts(), demoPlan(), 15000, "year_price", false, opener.get());
      int closes = 0;
      sheet.steps->closeSheet = [&] { ++closes; };
      async::blockOn(sheet.steps->submitOrder(sheet.orderBody()));
      ASSERT_EQ(sheet.steps->step, 1);
      const std::string tradeNo = *sheet.steps->tradeNo;
      sheet.steps->selectMethod(c.method);
      async::blockOn(sheet.steps->payOrder());
      // The sheet closes exactly once for each of the four outcomes, a declined charge included,
      // as the order then waits in the order list.
      EXPECT_EQ(closes, 1);
      EXPECT_EQ(env->panel->journal("user/order/checkout").back().body,
                (json{{"trade_no", tradeNo}, {"method", c.method}}));
      if (c.link) {
        ASSERT_EQ(opener->opened.size(), 1u);
        EXPECT_EQ(opener->opened[0], env->panel->baseUrl() + "/demo/pay/" + tradeNo);
        // Opening the browser is no payment yet, so nothing may claim success; the order is still
        // at status 0.
        EXPECT_TRUE(toastsNow(ToastKind::success).empty());
      } else {
        EXPECT_TRUE(opener->opened.empty());
        EXPECT_EQ(toastsNow(c.kind), std::vector<std::string>{c.toast});
      }
      EXPECT_EQ(orderStatus(tradeNo), c.status);
      TearDown();
    }
  }
}

TEST_F(Ordering, AFailedCheckoutKeepsThePaymentStepForAnotherTry) {
  start();
  BuySheetModel sheet(*env->panelClient, auth_test::keyAsText, env->toasts(), demoPlan(), 15000, "year_price", false, opener.get());
  int closes = 0;
  sheet.steps->closeSheet = [&] { ++closes; };
  async::blockOn(sheet.steps->submitOrder(sheet.orderBody()));
  // A refused request differs from a declined charge: the sheet stays open and paying goes back to
  // false, so the same order can be paid again.
  answer("user/order/checkout", 400, R"({"message":"支付网关维护中"})");
  async::blockOn(sheet.steps->payOrder());
  EXPECT_EQ(toastsNow(ToastKind::error), std::vector<std::string>{"支付网关维护中"});
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(sheet.steps->paying);
  EXPECT_EQ(sheet.steps->step, 1);

  // A link the browser must not get: the sheet is gone, the order waits, the user hears of it.
  answer("user/order/checkout", 200, R"({"data": "http//pay.example.com"})");
  async::blockOn(sheet.steps->payOrder());
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(opener->opened.empty());
  // Only the new toast is expected, which works because the earlier one was already taken by the
  // check above.
  EXPECT_EQ(toastsNow(ToastKind::error), std::vector<std::string>{"purchase.pay_failed"});
}

TEST_F(Ordering, TheOrderCarriesTheCheckedCouponCodeOnly) {
  start();
  BuySheetModel sheet(*env->panelClient, auth_test::keyAsText, env->toasts(), demoPlan(), 15000, "year_price", false, opener.get());
  // The blanks go before the code is sent, so the panel sees "DEMO10". The coupon is 10 % of
  // 15000, which is 1500.
  sheet.setCouponText("  DEMO10 ");
  async::blockOn(sheet.checkCoupon());
  ASSERT_TRUE(sheet.coupon);
  EXPECT_EQ(env->panel->journal("user/coupon/check")[0].body, (json{{"code", "DEMO10"}, {"plan_id", 1}}));
  EXPECT_EQ(sheet.discountFen(), 1500);
  EXPECT_EQ(sheet.orderBody(), (json{{"plan_id", 1}, {"period", "year_price"}, {"coupon_code", "DEMO10"}}));

  // Blanks around the same code keep it; any other text drops the coupon and its discount.
  sheet.setCouponText("DEMO10  ");
  EXPECT_TRUE(sheet.coupon);
  sheet.setCouponText("DEMO1");
  EXPECT_FALSE(sheet.coupon);
  EXPECT_EQ(sheet.discountFen(), 0);
  EXPECT_EQ(sheet.orderBody(), (json{{"plan_id", 1}, {"period", "year_price"}}));
  // Typing the old code again doesn't bring the coupon back. Without a new check the order goes
  // out at full price.
  sheet.setCouponText("DEMO10");
  EXPECT_FALSE(sheet.coupon);

  // A period coupon: refused for the year, kept for the month, dropped by a change to the year.
  sheet.setCouponText("MONTH5");
  async::blockOn(sheet.checkCoupon());
  EXPECT_FALSE(sheet.coupon);
  EXPECT_EQ(sheet.couponMessage, "purchase.coupon_not_applicable");
  // The period alone changes here. The code stays in the field, so the second check can accept
  // what the first refused: 1500 less 500 leaves 1000.
  sheet.choosePeriod("month_price", 1500);
  async::blockOn(sheet.checkCoupon());
  ASSERT_TRUE(sheet.coupon);
  EXPECT_FALSE(sheet.couponMessage);
  EXPECT_EQ(sheet.finalFen(), 1000);
  // The coupon is dropped as soon as the period no longer suits it, with a message so that the
  // higher total doesn't come unexplained.
  sheet.choosePeriod("quarter_price", 4000);
  EXPECT_FALSE(sheet.coupon);
  EXPECT_EQ(sheet.couponMessage, "purchase.coupon_cleared");

  sheet.setCouponText("NOPE");
  async::blockOn(sheet.checkCoupon());
  // The panel's own message wins here. The two answers after it arrive with status 200 but can't
  // be read as a coupon, one for a type given as text and one for not being an object, so the
  // general text is used.
  EXPECT_EQ(sheet.couponMessage, "优惠券无效");
  answer("user/coupon/check", 200, R"({"data": {"type": "2", "value": 10}})");
  async::blockOn(sheet.checkCoupon());
  EXPECT_EQ(sheet.couponMessage, "purchase.coupon_invalid");
  answer("user/coupon/check", 200, R"({"data": "ok"})");
  async::blockOn(sheet.checkCoupon());
  EXPECT_EQ(sheet.couponMessage, "purchase.coupon_invalid");

  const size_t checks = env->panel->journal("user/coupon/check").size();
  // Blanks alone are no code, so the check ends before a request is sent and the journal doesn't
  // grow.
  sheet.setCouponText("   ");
  async::blockOn(sheet.checkCoupon());
  EXPECT_EQ(env->panel->journal("user/coupon/check").size(), checks);
}

TEST_F(Ordering, OnlyTheNewestCouponAnswerCounts) {
  start();
  BuySheetModel sheet(*env->panelClient, auth_test::keyAsText, env->toasts(), demoPlan(), 15000, "year_price", false, opener.get());
  // The first check's answer comes last.
  demo::Fault slow = demo::Fault::delayed(std::chrono::milliseconds(150));
  // Only one request is slowed, so the second check can overtake the first.
  slow.times = 1;
  env->panel->setFault("user/coupon/check", slow);
  sheet.setCouponText("DEMO10");
  sheet.validateCoupon();
  // The first request must have reached the panel before the canned answer below takes the place
  // of the slow one; otherwise both checks would get the quick answer.
  ASSERT_TRUE(async::pumpUntil([&] { return env->panel->journal("user/coupon/check").size() == 1; }));
  // 700 is chosen to differ from DEMO10's real discount of 1500, so the sum tells which answer was
  // used.
  answer("user/coupon/check", 200, R"({"data": {"type": 1, "value": 700}})");
  sheet.validateCoupon();
  ASSERT_TRUE(async::pumpUntil([&] { return !sheet.checkingCoupon; }));
  ASSERT_TRUE(sheet.coupon);
  EXPECT_EQ(sheet.discountFen(), 700);
  // The slow one arrives and changes nothing.
  ASSERT_TRUE(async::pumpUntil([&] {
    // A nonzero status marks a request as answered by the panel. The client may not have taken the
    // answer in yet, hence the round trip before the final check.
    auto journal = env->panel->journal("user/coupon/check");
    return journal.size() == 2 && journal[0].status != 0 && journal[1].status != 0;
  }));
  env->roundTrip();
  EXPECT_EQ(sheet.discountFen(), 700);

  // Typing while a check runs drops that check.
  env->panel->setFault("user/coupon/check", demo::Fault::delayed(std::chrono::milliseconds(50)));
  sheet.setCouponText("PRO20");
  sheet.validateCoupon();
  EXPECT_TRUE(sheet.checkingCoupon);
  // The check is dropped at once, while its request is still on the way, so the spinner doesn't
  // wait for an answer that no longer matters.
  sheet.setCouponText("PRO2");
  EXPECT_FALSE(sheet.checkingCoupon);
  ASSERT_TRUE(async::pumpUntil([&] { return env->panel->journal("user/coupon/check").size() == 3; }));
  env->roundTrip();
  EXPECT_FALSE(sheet.coupon);
  EXPECT_FALSE(sheet.couponMessage);
}

TEST_F(Ordering, TopUpChecksItsLimitsAndShowsThePanelsAmounts) {
  start();
  int done = 0;
  DepositSheetModel sheet(*env->panelClient, auth_test::keyAsText, env->toasts(), [&] { ++done; }, opener.get());
  // The text is assigned directly, and submitOrder is called without asking canSubmit. This shows
  // that the limits hold in the submit as well and that nothing reaches the panel.
  sheet.amountText = "0";
  async::blockOn(sheet.submitOrder());
  sheet.amountText = "1001";
  async::blockOn(sheet.submitOrder());
  EXPECT_EQ(toastsNow(ToastKind::error), (std::vector<std::string>{"deposit.amount_min", "deposit.amount_max"}));
  EXPECT_TRUE(orderRoutes().empty());

  sheet.setAmountText("0100");
  async::blockOn(sheet.submitOrder());
  EXPECT_EQ(env->panel->journal("user/order/save")[0].body,
            (json{{"plan_id", 0}, {"period", "deposit"}, {"deposit_amount", 10000}}));
  auto& steps = *sheet.steps;
  ASSERT_EQ(steps.step, 1);
  EXPECT_EQ(steps.order->totalAmount, 10000);
  // The bonus and the amount received come from the panel's order detail and not from the sheet:
  // 10000 paid plus 1000 bonus makes 11000.
  EXPECT_EQ(steps.order->bonus, 1000);
  EXPECT_EQ(steps.order->getAmount, 11000);

  int closes = 0;
  std::vector<std::string> order;
  steps.closeSheet = [&] { order.push_back("close"); ++closes; };
  // Takes the place of the step's callback to record the order of events, and counts in done as
  // before.
  steps.afterCheckout = [&] { order.push_back("done"); ++done; };
  answer("user/order/checkout", 500, R"({"message":"x"})");
  async::blockOn(steps.payOrder());
  EXPECT_EQ(done, 0);
  // Takes away the canned failure, so that the retry with method 2 reaches the panel's real
  // checkout and settles at once.
  env->panel->clearFaults();
  steps.selectMethod(2);
  async::blockOn(steps.payOrder());
  // The sheet closes before the caller hears that the checkout is over. The failed try left no
  // entry in this list.
  EXPECT_EQ(order, (std::vector<std::string>{"close", "done"}));
  EXPECT_EQ(toastsNow(ToastKind::success), std::vector<std::string>{"purchase.pay_success"});
}

// A sheet closes by its dismissal (its scope stops, the model stays a little longer) or goes
// with its window (the model goes too).
TEST_F(Ordering, AnswersAfterTheSheetClosedChangeNothing) {
  start();
  const struct {
    const char* name;
    bool destroyed;
    std::vector<std::string> routes;  // the second finds the order the first left pending
  } ways[] = {{"dismissed", false, {"user/order/fetch", "user/order/save", "user/order/detail"}},
              {"destroyed", true, {"user/order/fetch", "user/order/cancel", "user/order/save", "user/order/detail"}}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    env->panel->clearFaults();
    env->panel->clearJournal();
    // The delay keeps the save open long enough for the sheet to close while it is under way.
    env->panel->setFault("user/order/save", demo::Fault::delayed(std::chrono::milliseconds(50)));
    auto sheet = std::make_unique<BuySheetModel>(*env->panelClient, auth_test::keyAsText, env->toasts(), demoPlan(), 15000,
                                                 "year_price", false, opener.get());
    int redraws = 0;
    sheet->setOnChanged([&] { ++redraws; });
    // A second owner keeps the steps alive after the sheet is destroyed, so their fields can still
    // be looked at.
    std::shared_ptr<OrderPaymentSteps> steps = sheet->steps;
    // Unlike submitOrder under blockOn, this starts the work and returns, which leaves room to
    // close the sheet in the middle.
    sheet->submit();
    if (way.destroyed) sheet.reset();
    else sheet->scope().stop();
    settle(steps);
    // The save went through and its detail was read, but nothing was loaded or shown after that.
    EXPECT_EQ(orderRoutes(), way.routes);
    EXPECT_EQ(steps->step, 0);
    EXPECT_FALSE(steps->tradeNo);
    // The one redraw is from the start of the submit; the end of it must no longer reach the
    // closed sheet.
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(env->takeToasts().empty());
    sheet.reset();

    // A checkout answered after the close: no browser, no toast, no onDone.
    env->panel->clearFaults();
    int done = 0;
    auto topUp = std::make_unique<DepositSheetModel>(*env->panelClient, auth_test::keyAsText, env->toasts(), [&] { ++done; }, opener.get());
    topUp->setAmountText("100");
    async::blockOn(topUp->submitOrder());
    ASSERT_EQ(topUp->steps->step, 1);
    env->panel->setFault("user/order/checkout", demo::Fault::delayed(std::chrono::milliseconds(50)));
    const std::size_t checkouts = env->panel->journal("user/order/checkout").size();
    steps = topUp->steps;
    // The method chosen by default answers with a link, so without the stop the browser would open
    // here. That is what makes the empty opener list below a real proof.
    steps->pay();
    if (way.destroyed) topUp.reset();
    else topUp->scope().stop();
    settle(steps);
    EXPECT_EQ(env->panel->journal("user/order/checkout").size(), checkouts + 1);
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(env->takeToasts().empty());
  }
}

}  // namespace
