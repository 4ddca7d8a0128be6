// The order list's and order detail's logic: the status and period tables, the cards' texts,
// and the detail against a demo panel on loopback (its 5 s poll on virtual time, checkout and
// cancellation).
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/controllers/purchase/order_detail_model.h"
#include "client/controllers/purchase/order_list_model.h"
#include "platform/async/run.h"
#include "platform/async/virtual_clock.h"
#include "unit/settings/settings_fixture.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace {

using client::OrderDetailModel;
using client::OrderListModel;
using client::OrderRow;
using client::OrderStatusLook;
using client::OrderTone;
using nlohmann::json;

// The chip and the banner read the same status through separate functions, so each case pins both.
// The chips' last member is empty in each case, while each banner names something there. A status
// outside the table, such as 7 or -1, falls back to the pending label: outline on the chip, grey
// with help_outline on the banner.
TEST(OrderStatusTables, ListChipsAndDetailBannersReadEachStatus) {
  struct Case {
    int64_t status;
    OrderStatusLook chip, banner;
  } cases[] = {
      {0, {"orders.status_pending", OrderTone::orange, ""}, {"orders.status_pending", OrderTone::orange, "schedule"}},
      {1, {"orders.status_paid", OrderTone::primary, ""}, {"orders.status_paid", OrderTone::blue, "payment"}},
      {2, {"orders.status_cancelled", OrderTone::outline, ""}, {"orders.status_cancelled", OrderTone::grey, "cancel"}},
      {3, {"orders.status_paid", OrderTone::green, ""}, {"orders.status_paid", OrderTone::green, "check_circle_outline"}},
      // The list still reads 4 as pending; the detail knows it as credited.
      {4, {"orders.status_pending", OrderTone::outline, ""}, {"orders.status_paid", OrderTone::purple, "monetization_on"}},
      {7, {"orders.status_pending", OrderTone::outline, ""}, {"orders.status_pending", OrderTone::grey, "help_outline"}},
      {-1, {"orders.status_pending", OrderTone::outline, ""}, {"orders.status_pending", OrderTone::grey, "help_outline"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(client::orderChipLook(c.status), c.chip);
    EXPECT_EQ(client::orderBannerLook(c.status), c.banner);
  }
}

TEST(OrderStatusTables, PeriodLabels) {
  struct Case {
    const char* period;
    const char* label;
  } cases[] = {
      {"month_price", "purchase.monthly"},       {"quarter_price", "purchase.quarterly"},
      {"half_year_price", "purchase.half_yearly"}, {"year_price", "purchase.yearly"},
      {"two_year_price", "purchase.two_years"},  {"three_year_price", "purchase.three_years"},
      {"onetime_price", "purchase.one_time"},    {"reset_price", "purchase.reset_traffic"},
      {"deposit", "purchase.deposit"},           {"weekly_price", "weekly_price"},
      {"Month_price", "Month_price"},
  };
  // The translator wraps its key in angle brackets, which tells a translated key from a period
  // passed through untouched: month_price must come out as "<purchase.monthly>", but weekly_price
  // as plain "weekly_price".
  auto marked = [](const std::string& key) { return "<" + key + ">"; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    // For a known period the label column holds the key, for an unknown one the raw period itself.
    // A known period that dropped out of the table would still fail here, because the bare
    // "purchase.monthly" would then be expected where the raw "month_price" comes back. The lookup
    // is case sensitive: Month_price is unknown.
    const bool known = client::periodLabelKey(c.period).has_value();
    EXPECT_EQ(client::periodLabel(c.period, marked), known ? "<" + std::string(c.label) + ">" : c.label);
  }
}

TEST(OrderCards, TextsOfOddAndMissingMembers) {
  // Amounts are in hundredths: 1990 reads ¥19.90. A fraction is cut, not rounded, so 1999.6 gives
  // ¥19.99 and not ¥20.00. Leniency differs by member: an amount may be a numeric string and a
  // trade number may be a number, yet a status of "3" reads as pending and a creation time in
  // quotes as no date.
  struct Case {
    const char* order;
    const char* tradeNo;
    const char* chip;
    // Empty means that the card has no period at all, which holds for a missing member and for an
    // empty string. An unknown period such as odd_price is still shown, as its raw text.
    std::optional<std::string> period;
    // 1709629620 is 09:07 on 5 March 2024 in UTC, so the expected text holds for UTC.
    const char* time;
    const char* amount;
  } cases[] = {
      {R"({"trade_no":"T1","status":0,"period":"month_price","created_at":1709629620,"total_amount":1990})", "T1",
       "orders.status_pending", "purchase.monthly", "2024-03-05 09:07", "¥19.90"},
      {R"({})", "", "orders.status_pending", std::nullopt, "—", "¥0.00"},
      {R"({"trade_no":2024,"status":3,"period":"deposit","total_amount":1999.6})", "2024", "orders.status_paid",
       "purchase.deposit", "—", "¥19.99"},
      {R"({"status":"3","period":"odd_price","total_amount":"500","created_at":"1709629620"})", "",
       "orders.status_pending", "odd_price", "—", "¥5.00"},
      {R"({"status":2,"period":"","total_amount":true,"created_at":null})", "", "orders.status_cancelled",
       std::nullopt, "—", "¥0.00"},
      // The panel's "no time": no date, not the start of 1970.
      {R"({"status":1,"created_at":0})", "", "orders.status_paid", std::nullopt, "—", "¥0.00"},
      {R"({"status":1,"created_at":-1})", "", "orders.status_paid", std::nullopt, "—", "¥0.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    auto card = OrderListModel::cardOf(json::parse(c.order), auth_test::keyAsText);
    EXPECT_EQ(card.tradeNo, c.tradeNo);
    EXPECT_EQ(card.status.labelKey, c.chip);
    EXPECT_EQ(card.period, c.period);
    EXPECT_EQ(card.time, c.time);
    EXPECT_EQ(card.amount, c.amount);
  }
}

// An order page whose rows are read from a record put in by hand.
std::unique_ptr<OrderDetailModel> withOrder(client::PanelClient& panel, client::ToastCenter& toasts, const char* order,
                                            std::vector<client::PaymentData> methods = {}) {
  // The page is never loaded, so no request is needed and the three null arguments (close
  // callback, copy callback, link opener) go unused. The rows take the trade number from the
  // record, not from the "T" given here. Callers declare the panel and the toasts before the page,
  // so that the page, which is built on them, is destroyed first.
  auto m = std::make_unique<OrderDetailModel>(panel, auth_test::keyAsText, client::Toasts(toasts), "T", nullptr, nullptr,
                                              nullptr);
  m->order = json::parse(order);
  m->paymentMethods = std::move(methods);
  // The fee is that of the selected method, and an id that is not in the list costs nothing, so
  // the fee tests need the id of a method that is really there.
  if (!m->paymentMethods.empty()) m->selectedMethodId = m->paymentMethods.front().id;
  return m;
}

TEST(OrderDetailRows, PlanOrderShowsItsPriceDeductionsFeeAndTotal) {
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panel{prefs};
  client::ToastCenter toasts;
  // The last two members are a fixed fee in hundredths and a percentage of the order's total.
  // Either may be absent, as the rebate cases further down show.
  client::PaymentData card{7, "Card", 100, 1.0};
  // The numbers fit together: 2799 for the year less 500 discount and 300 balance leaves the total
  // of 1999. The zero surplus and the null refund are there to prove that such deductions get no
  // row.
  auto m = withOrder(panel, toasts, R"({"trade_no":"T9","status":0,"period":"year_price","created_at":0,"total_amount":1999,
      "discount_amount":500,"balance_amount":300,"surplus_amount":0,"refund_amount":null,
      "plan":{"name":"Pro","transfer_enable":200,"year_price":2799}})",
                     {card});
  EXPECT_EQ(m->planRows(), (std::vector<OrderRow>{{"purchase.plan_info", "Pro"},
                                                 {"purchase.billing_period", "purchase.yearly"},
                                                 {"traffic.remaining", "200 GB"}}));
  // 100 fixed plus 1% of 1999 is 119.99, which rounds to 120; cutting the fraction would give 119.
  EXPECT_EQ(m->calcFee(), 120);
  // The plan amount comes from the plan's own price for the order's period, here year_price. The
  // discount carries a minus sign and the balance does not. The order amount stays at the record's
  // total: the fee has its own row and is not added in.
  EXPECT_EQ(m->orderRows(), (std::vector<OrderRow>{{"orders.order_no", "T9", true},
                                                  {"orders.order_detail", "—"},
                                                  {"purchase.plan_amount", "¥27.99"},
                                                  {"purchase.discount", "-¥5.00"},
                                                  {"purchase.balance_deduct", "¥3.00"},
                                                  {"purchase.fee", "¥1.20"},
                                                  {"purchase.order_amount", "¥19.99"}}));
  EXPECT_TRUE(m->showsMethods());
  // A chosen method that a reload no longer lists adds no fee.
  m->selectedMethodId = 99;
  EXPECT_EQ(m->calcFee(), 0);
}

// A fee below zero is no fee, and the total with a huge one holds at the top of the range.
TEST(OrderDetailRows, FeesBelowZeroCountAsNoneAndThePayTotalSaturates) {
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panel{prefs};
  client::ToastCenter toasts;
  // Fees and totals are int64_t, so this is where they must stop growing.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    client::PaymentData method;
    int64_t fee, payTotal;
    bool feeRow;
  };
  // The first case adds up to 1999 + 120 = 2119. The second rebate is -5% of 1999, about -100, and
  // is raised to 0 just like the fixed one. 1e300 does not fit an int64_t, and converting such a
  // double is undefined in C++, so it has to be limited before the cast. Adding 1999 to the
  // largest value would overflow as well, so the sum needs its own limit.
  const Case cases[] = {
      {{7, "Card", 100, 1.0}, 120, 2119, true},
      {{7, "Rebate", -100, std::nullopt}, 0, 1999, false},
      {{7, "Rebate", std::nullopt, -5.0}, 0, 1999, false},
      {{7, "Huge", 1e300, std::nullopt}, kMax, kMax, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method.name);
    auto m = withOrder(panel, toasts, R"({"status":0,"period":"month_price","created_at":0,"total_amount":1999})",
                       {c.method});
    EXPECT_EQ(m->calcFee(), c.fee);
    EXPECT_EQ(m->payTotal(), c.payTotal);
    bool feeRow = false;
    // A fee of zero leaves the row out altogether instead of showing ¥0.00, so the rebate cases
    // expect no such row.
    for (const auto& row : m->orderRows()) feeRow = feeRow || row.labelKey == "purchase.fee";
    EXPECT_EQ(feeRow, c.feeRow);
    // The fee has no say in whether methods are offered: they stay on show even when it fills the
    // whole range.
    EXPECT_TRUE(m->showsMethods());
  }
}

TEST(OrderDetailRows, TopUpShowsItsTitleTwiceAndBothCreditRowsEvenAtZero) {
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panel{prefs};
  client::ToastCenter toasts;
  // The record has neither a bonus nor a received amount, and its plan has a name and traffic that
  // a top-up must ignore: the title replaces the name, and there is no traffic row.
  auto m = withOrder(panel, toasts, R"({"trade_no":"D1","status":3,"period":"deposit","created_at":0,"total_amount":5000,
      "plan":{"id":0,"name":"deposit","transfer_enable":10}})");
  EXPECT_TRUE(m->isDeposit());
  EXPECT_EQ(m->planRows(), (std::vector<OrderRow>{{"purchase.plan_info", "deposit.title"},
                                                 {"purchase.billing_period", "deposit.title"}}));
  // Unlike the deductions of a plan order, the two credit rows are kept when their amounts are
  // missing, and then read ¥0.00.
  EXPECT_EQ(m->orderRows(), (std::vector<OrderRow>{{"orders.order_no", "D1", true},
                                                  {"orders.order_detail", "—"},
                                                  {"deposit.bonus_amount", "¥0.00"},
                                                  {"deposit.actual_received", "¥0.00"},
                                                  {"purchase.order_amount", "¥50.00"}}));
  EXPECT_FALSE(m->showsMethods());
}

TEST(OrderDetailRows, NothingToPayShowsNoMethodsAndAnOrderWithoutPlanAnEmptyName) {
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panel{prefs};
  client::ToastCenter toasts;
  client::PaymentData card{7, "Card", 100, 1.0};
  auto m = withOrder(panel, toasts, R"({"status":0,"period":"month_price","total_amount":0})", {card});
  EXPECT_TRUE(m->isPending());
  // The card has a fixed fee of 100, but with a total of 0 there is nothing to charge it on, so
  // even the fixed part is waived.
  EXPECT_EQ(m->calcFee(), 0);
  EXPECT_FALSE(m->showsMethods());
  // The name row stays in place with an empty value, so the period remains the second row. Without
  // a plan the traffic row is the one that goes.
  EXPECT_EQ(m->planRows()[0], (OrderRow{"purchase.plan_info", ""}));
  EXPECT_EQ(m->planRows().size(), 2u);
  // A status of the wrong type is no pending order.
  auto odd = withOrder(panel, toasts, R"({"status":"0","total_amount":100})", {card});
  EXPECT_FALSE(odd->isPending());
  EXPECT_FALSE(odd->showsMethods());
}

// Fixture for pages that talk to the demo panel as a signed-in user. Tests put orders straight
// into the panel's state, then compare what the page shows with that state and with the panel's
// journal of requests.
class OrderPages : public settings_test::SignedIn {
 protected:
  // A pending order of the demo user for the monthly plan, as a save would leave it.
  std::string pendingOrder(int64_t amount = 1500) {
    std::string tradeNo;
    // The trade number is written inside the callback and returned afterwards, so this relies on
    // withState having run the callback by the time it returns. The status is left at the order's
    // default, which the page reads as pending.
    env->panel->withState([&](demo::PanelState& s) {
      demo::Order o;
      o.tradeNo = tradeNo = s.newTradeNo();
      o.accountId = s.accounts.front().id;
      o.planId = 1;
      o.period = "month_price";
      o.totalAmount = amount;
      s.addOrder(o);
    });
    return tradeNo;
  }
  // The trade number must be one the panel knows, because the found order is read without a check
  // for null.
  int panelStatus(const std::string& tradeNo) {
    int status = -1;
    env->panel->withState([&](demo::PanelState& s) { status = s.findOrder(tradeNo)->status; });
    return status;
  }
  // Requests answered by a canned failure count too, which lets the tests wait for a check that is
  // going to fail.
  size_t requestsTo(const std::string& route) { return env->panel->journal(route).size(); }
  // A fatal assertion leaves only the function it stands in, here this helper. After a wait that
  // times out the test is marked as failed, but its body goes on.
  void pump(const std::function<bool()>& until) { ASSERT_TRUE(async::pumpUntil(until)); }
};

TEST_F(OrderPages, ListLoadsKeepsCardsBehindAnErrorAndReadsOddPayloadsAsEmpty) {
  start();
  OrderListModel list(*env->panelClient, auth_test::keyAsText);
  async::blockOn(list.load());
  ASSERT_FALSE(list.error);
  auto cards = list.cards();
  ASSERT_EQ(cards.size(), 2u);
  // In the panel's order: the newest first.
  EXPECT_EQ(cards[0].tradeNo, "202501010000001002");

  // A canned answer holds for its route until another one replaces it or clearFaults removes it.
  answer("user/order/fetch", 500, R"({"message":"orders are resting"})");
  // A failed load does both: it keeps the message in error for the page and throws to its caller.
  // The two orders loaded before stay, so the cards do not vanish behind the error.
  EXPECT_THROW(async::blockOn(list.load()), std::runtime_error);
  EXPECT_EQ(list.error, "orders are resting");
  EXPECT_EQ(list.orders.size(), 2u);

  // A payload of the wrong shape counts as a successful load of nothing: the old error goes, and
  // so do the old orders.
  answer("user/order/fetch", 200, R"({"data":{"not":"a list"}})");
  async::blockOn(list.load());
  EXPECT_FALSE(list.error);
  EXPECT_TRUE(list.orders.empty());
  // Elements that are not objects are dropped one by one, so the one usable order survives its
  // neighbours.
  answer("user/order/fetch", 200, R"({"data":[{"trade_no":"A"}, 3, "x", null]})");
  async::blockOn(list.load());
  EXPECT_EQ(list.orders.size(), 1u);
}

// A failure shown in place is read in the language of the moment: a switch while it is on
// screen brings our own text along; the panel's message stays as the panel wrote it.
TEST_F(OrderPages, AFailureShownInPlaceReadsInTheLanguageOfTheMoment) {
  start();
  std::string language = "en";
  // The translator captures the language by reference, so the variable is declared before the list
  // and outlives it.
  OrderListModel list(*env->panelClient, [&language](const std::string& key) { return language + " " + key; });
  // A message of nothing but blanks counts as none, and our own text takes its place.
  answer("user/order/fetch", 500, R"({"message":"  "})");
  EXPECT_THROW(async::blockOn(list.load()), std::runtime_error);
  EXPECT_EQ(list.error, "en common.load_failed");
  // Nothing is loaded again between the two comparisons, so the text has to be worked out when it
  // is read, not stored when the load fails.
  language = "zh-CN";
  EXPECT_EQ(list.error, "zh-CN common.load_failed");
  answer("user/order/fetch", 500, R"({"message":"orders are resting"})");
  EXPECT_THROW(async::blockOn(list.load()), std::runtime_error);
  language = "en";
  EXPECT_EQ(list.error, "orders are resting");
}

TEST_F(OrderPages, ThePollStopsOnceThePanelMarksTheOrderPaidAndThePageReloads) {
  start();
  const std::string tradeNo = pendingOrder();
  auto page = std::make_unique<OrderDetailModel>(*env->panelClient, auth_test::keyAsText, env->toasts(), tradeNo, nullptr, nullptr, opener.get());
  // Unlike the tests that block on load(), open() returns before the answers are in. The wait that
  // follows counts on loading being set by then.
  page->open();
  pump([&] { return !page->loading; });
  ASSERT_TRUE(page->isPending());
  EXPECT_TRUE(page->polling());
  EXPECT_EQ(page->selectedMethodId, 1);
  // The trade number travels as a query parameter.
  EXPECT_EQ(env->panel->journal("user/order/detail").back().query.at("trade_no"), tradeNo);

  // Still pending: the check asks and nothing reloads.
  const size_t details = requestsTo("user/order/detail");
  // Moving the virtual clock by exactly one interval makes one check due, with no real time spent
  // waiting.
  env->clock->advance(std::chrono::seconds(5));
  pump([&] { return requestsTo("user/order/check") == 1; });
  // The wait above ends as soon as the request is in the panel's journal, which says nothing yet
  // about the page. Draining lets it work through what is ready, so that a wrong reload would have
  // a chance to show in the next count.
  async::drainMainContext();
  EXPECT_EQ(requestsTo("user/order/detail"), details);
  EXPECT_TRUE(page->polling());

  // This changes the panel alone. The page learns of it from its next check, which then triggers
  // the reload.
  env->panel->markOrderPaid(tradeNo);
  env->clock->advance(std::chrono::seconds(5));
  // The request is counted before its answer has been read, so the count alone would be too early
  // to look at the status; loading must be over as well.
  pump([&] { return requestsTo("user/order/detail") == details + 1 && !page->loading; });
  EXPECT_EQ(page->status(), 3);
  EXPECT_EQ(page->look().labelKey, "orders.status_paid");
  EXPECT_FALSE(page->isPending());
  EXPECT_FALSE(page->showsMethods());
  EXPECT_FALSE(page->polling());
  const size_t checks = requestsTo("user/order/check");
  // Thirty seconds are six intervals, so a poll that was still alive would raise the count.
  env->clock->advance(std::chrono::seconds(30));
  async::drainMainContext();
  EXPECT_EQ(requestsTo("user/order/check"), checks);
}

// That the poll stops with the page is shown through the navigator, in the GUI tests.
TEST_F(OrderPages, AFailedCheckKeepsThePollGoing) {
  start();
  const std::string tradeNo = pendingOrder();
  auto page = std::make_unique<OrderDetailModel>(*env->panelClient, auth_test::keyAsText, env->toasts(), tradeNo, nullptr, nullptr, opener.get());
  // Loading a pending order is enough to start the poll; open() is not needed for it.
  async::blockOn(page->load());
  answer("user/order/check", 500, R"({"message":"busy"})");
  env->clock->advance(std::chrono::seconds(5));
  pump([&] { return requestsTo("user/order/check") == 1; });
  async::drainMainContext();
  // A failed check is silent: the page shows no error toast and simply asks again after the next
  // interval.
  EXPECT_TRUE(page->polling());
  EXPECT_TRUE(toasts(client::ToastKind::error).empty());
  env->panel->clearFaults();
  env->clock->advance(std::chrono::seconds(5));
  // The journal still holds the failed check, so the first good one makes the count 2.
  pump([&] { return requestsTo("user/order/check") == 2; });
  EXPECT_EQ(requestsTo("user/order/check"), 2u);
}

TEST_F(OrderPages, ADetailWhoseMethodsFailShowsTheErrorAndASettledOrderStartsNoPoll) {
  start();
  OrderDetailModel settled(*env->panelClient, auth_test::keyAsText, env->toasts(), "202501010000001001", nullptr, nullptr, opener.get());
  async::blockOn(settled.load());
  EXPECT_EQ(settled.status(), 3);
  EXPECT_FALSE(settled.polling());

  // Here the order itself can be read and is pending, but a page without its payment methods
  // counts as failed as a whole. It therefore starts no poll, and loading is still reset so that
  // the page does not appear busy for good.
  answer("user/order/getPaymentMethod", 500, R"({"message":"methods down"})");
  OrderDetailModel failing(*env->panelClient, auth_test::keyAsText, env->toasts(), pendingOrder(), nullptr, nullptr, opener.get());
  EXPECT_THROW(async::blockOn(failing.load()), std::runtime_error);
  EXPECT_EQ(failing.error, "methods down");
  EXPECT_FALSE(failing.loading);
  EXPECT_FALSE(failing.polling());
}

TEST_F(OrderPages, CancelClosesThePageAndAFailedOneKeepsIt) {
  start();
  const std::string tradeNo = pendingOrder();
  int closes = 0;
  OrderDetailModel page(*env->panelClient, auth_test::keyAsText, env->toasts(), tradeNo, [&] { ++closes; }, nullptr, opener.get());
  async::blockOn(page.load());

  answer("user/order/cancel", 500, R"({"message":"try later"})");
  // Unlike load(), cancel() does not throw on a failure: it reports the panel's message as a
  // toast, resets cancelling and leaves the page open. That is why the same page can try again
  // below.
  async::blockOn(page.cancel());
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(page.cancelling);
  EXPECT_EQ(toastsNow(client::ToastKind::error), std::vector<std::string>{"try later"});
  EXPECT_EQ(panelStatus(tradeNo), 0);

  env->panel->clearFaults();
  async::blockOn(page.cancel());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(panelStatus(tradeNo), 2);
  // Cancelling ends the poll by itself, although the close callback here only counts and the page
  // lives on.
  EXPECT_FALSE(page.polling());
  EXPECT_EQ(env->panel->journal("user/order/cancel").back().body, (json{{"trade_no", tradeNo}}));
  EXPECT_EQ(toastsNow(client::ToastKind::success), std::vector<std::string>{"orders.status_cancelled"});
}

TEST_F(OrderPages, CheckoutOpensOnlyWebLinksAndCallsOnlyTrueAndOpenedLinksPaid) {
  start();
  const std::string tradeNo = pendingOrder();
  OrderDetailModel page(*env->panelClient, auth_test::keyAsText, env->toasts(), tradeNo, nullptr, nullptr, opener.get());
  async::blockOn(page.load());

  // The QR answer reads the same with and without the outer data member. An explicit false is a
  // refusal, whereas an app link, an empty string or null leaves the outcome open; all of these
  // are infos, not errors.
  struct Case {
    const char* answer;
    const char* toast;
  } notPaid[] = {
      {R"({"data":{"type":0,"data":"weixin://wxpay/bizpayurl?pr=abc"}})", "purchase.pay_qr_pending"},
      {R"({"type":0,"data":"weixin://wxpay/bizpayurl?pr=abc"})", "purchase.pay_qr_pending"},
      {R"({"data":{"type":2,"data":false}})", "purchase.pay_declined"},
      {R"({"data":"alipays://platformapi/startapp?x=1"})", "purchase.pay_unconfirmed"},
      {R"({"data":""})", "purchase.pay_unconfirmed"},
      {R"({"data":null})", "purchase.pay_unconfirmed"},
  };
  for (const auto& c : notPaid) {
    SCOPED_TRACE(c.answer);
    answer("user/order/checkout", 200, c.answer);
    async::blockOn(page.pay());
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_EQ(toastsNow(client::ToastKind::info), std::vector<std::string>{c.toast});
    EXPECT_TRUE(toasts(client::ToastKind::success).empty());
    EXPECT_FALSE(page.paying);
    // The order has to stay pending and paying has to be reset, as the next case pays again on the
    // same page.
    EXPECT_TRUE(page.isPending());
  }
  // A link that is no web address is a failed checkout; nothing is opened.
  answer("user/order/checkout", 200, R"({"data":"http//pay.example"})");
  async::blockOn(page.pay());
  EXPECT_TRUE(opener->opened.empty());
  EXPECT_EQ(toastsNow(client::ToastKind::error), std::vector<std::string>{"purchase.pay_failed"});

  // The demo's first method answers with its payment page.
  env->panel->clearFaults();
  async::blockOn(page.pay());
  ASSERT_EQ(opener->opened.size(), 1u);
  EXPECT_EQ(opener->opened[0], env->panel->baseUrl() + "/demo/pay/" + tradeNo);
  // The method sent is the one selected by the load, the first in the list.
  EXPECT_EQ(env->panel->journal("user/order/checkout").back().body, (json{{"trade_no", tradeNo}, {"method", 1}}));
  // Opening the payment page proves no payment, so there is no success toast yet. The poll keeps
  // running to notice when the order is settled.
  EXPECT_TRUE(toastsNow(client::ToastKind::success).empty());
  EXPECT_TRUE(page.polling());

  answer("user/order/checkout", 400, R"({"message":"订单已支付或已取消"})");
  async::blockOn(page.pay());
  EXPECT_EQ(toastsNow(client::ToastKind::error), std::vector<std::string>{"订单已支付或已取消"});
  EXPECT_FALSE(page.paying);

  // The instant method settles the order: paid, and the page reloads.
  env->panel->clearFaults();
  // Selecting changes what the next pay() sends; the order and its trade number stay the same.
  page.select(2);
  async::blockOn(page.pay());
  EXPECT_EQ(toastsNow(client::ToastKind::success), std::vector<std::string>{"purchase.pay_success"});
  // The success toast is already there when pay() returns, but the reload may still be under way,
  // so the new status is waited for.
  pump([&] { return !page.loading && page.status() == 3; });
  EXPECT_FALSE(page.polling());
}

TEST_F(OrderPages, CopyingTheTradeNumber) {
  start();
  std::vector<std::string> copied;
  OrderDetailModel page(*env->panelClient, auth_test::keyAsText, env->toasts(), "202501010000001002", nullptr,
                        [&](const std::string& text) { copied.push_back(text); }, opener.get());
  async::blockOn(page.load());
  // The number goes to the callback passed to the constructor before copyTradeNo() returns, so
  // nothing needs to be pumped before the check.
  page.copyTradeNo();
  EXPECT_EQ(copied, std::vector<std::string>{"202501010000001002"});
  EXPECT_EQ(toastsNow(client::ToastKind::success), std::vector<std::string>{"common.copy"});
}

}  // namespace
