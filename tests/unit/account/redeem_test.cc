// The gift-card sheet's logic: the request of each panel flavour, the two success-message
// builders, the panel's refusals in the user's language, and the sheet against a demo panel of
// each flavour.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/controllers/account/redeem_sheet_model.h"
#include "client/services/panel_client.h"
#include "platform/async/run.h"
#include "unit/settings/settings_fixture.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace {

using client::RedeemSheetModel;
using nlohmann::json;

// Keys with their arguments in brackets, so that a test sees both.
std::string bracketed(const std::string& key) {
  // The separator comes back bare, so that joined rewards read as "a + b" in the expected texts
  // below.
  if (key == "redeem.reward_sep") return " + ";
  if (key == "redeem.success_reset" || key == "redeem.reward_reset") return key;
  // A key used without an argument keeps its "{}", which is how the error toasts further down come
  // to read "redeem.error_empty[{}]".
  return key + "[{}]";
}

// The backend name is compared exactly: "xboard" in lower case and an empty name both take the
// same route and body key as V2Board.
TEST(RedeemRequests, OnlyXBoardTakesTheGiftCardRouteWithACode) {
  struct Case {
    const char* backend;
    const char* route;
    const char* key;
  } cases[] = {
      {"XBoard", "user/gift-card/redeem", "code"},       {"XiaoV2Board", "user/redeemgiftcard", "giftcard"},
      {"V2Board", "user/redeemgiftcard", "giftcard"},    {"xboard", "user/redeemgiftcard", "giftcard"},
      {"", "user/redeemgiftcard", "giftcard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend);
    auto r = RedeemSheetModel::requestFor(c.backend, "CODE-1");
    EXPECT_EQ(r.route, c.route);
    // The whole body is compared, so an extra field fails the test just as a wrong key does.
    EXPECT_EQ(r.body, (json{{c.key, "CODE-1"}}));
  }
}

TEST(RedeemMessages, YuanTexts) {
  struct Case {
    double yuan;
    const char* text;
  } cases[] = {{12.0, "12"}, {12.5, "12.50"}, {2.5, "2.50"}, {3, "3"}, {0, "0"}, {0.01, "0.01"}, {-1.5, "-1.50"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yuan);
    EXPECT_EQ(RedeemSheetModel::fmtYuan(c.yuan), c.text);
  }
}

// The numeric type picks the message and type 1 carries its value in hundredths, so 250 reads
// 2.50. Fractions are cut, not rounded: type 1.9 counts as 1, and 299.9 becomes 299 and reads
// 2.99. A balance given as a string counts as 0, whereas a type given as a string matches nothing
// and falls to success_other. A missing value prints as null, and so does a payload that is no
// object.
TEST(RedeemMessages, TypeAndValueAnswers) {
  struct Case {
    const char* payload;
    const char* text;
  } cases[] = {
      {R"({"type":1,"value":250})", "redeem.success_balance[2.50]"},
      {R"({"type":1,"value":300})", "redeem.success_balance[3]"},
      {R"({"type":1.9,"value":299.9})", "redeem.success_balance[2.99]"},
      {R"({"type":1,"value":"300"})", "redeem.success_balance[0]"},
      {R"({"type":2,"value":30})", "redeem.success_duration[30]"},
      {R"({"type":3,"value":10})", "redeem.success_traffic[10]"},
      {R"({"type":4,"value":123})", "redeem.success_reset"},
      {R"({"type":4})", "redeem.success_reset"},
      {R"({"type":5,"value":"Pro"})", "redeem.success_plan[Pro]"},
      {R"({"type":9,"value":1})", "redeem.success_other[1]"},
      {R"({"type":"1","value":250})", "redeem.success_other[250]"},
      {R"({"value":250})", "redeem.success_other[250]"},
      {R"({"type":2})", "redeem.success_duration[null]"},
      {R"([1,2])", "redeem.success_other[null]"},
      {R"(null)", "redeem.success_other[null]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(RedeemSheetModel::xiaoSuccessMessage(json::parse(c.payload), bracketed), c.text);
  }
}

// A plan outranks the other rewards: plan_id 3 with 30 days and a balance of 500 names only the
// plan, while plan_id 0 means no plan and lets the rest be listed. Traffic is in bytes and is
// divided by 1048576, so 10737418240 reads 10240.00, and a device limit of 2.7 is cut to 2. Zero,
// negative, false and string values add no reward, and with none left the message is success_other
// with an empty argument.
TEST(RedeemMessages, XBoardRewardMaps) {
  struct Case {
    const char* payload;
    const char* text;
  } cases[] = {
      {R"({"rewards":{"plan_id":0,"balance":500,"reset_package":1}})",
       "redeem.success_aggregate[redeem.reward_balance[5] + redeem.reward_reset]"},
      {R"({"rewards":{"plan_id":3,"plan_validity_days":30,"balance":500}})", "redeem.success_plan[30]"},
      {R"({"rewards":{"plan_id":"3"}})", "redeem.success_plan[]"},
      {R"({"rewards":{"transfer_enable":1048576}})", "redeem.success_aggregate[redeem.reward_traffic[1.00]]"},
      {R"({"rewards":{"plan_id":0,"balance":1250,"device_limit":2.7,"expire_days":30,"transfer_enable":10737418240,
          "reset_package":true}})",
       "redeem.success_aggregate[redeem.reward_balance[12.50] + redeem.reward_device_limit[2] + "
       "redeem.reward_expire_days[30] + redeem.reward_traffic[10240.00] + redeem.reward_reset]"},
      {R"({"rewards":{"plan_id":0,"balance":0,"device_limit":-1,"reset_package":false}})", "redeem.success_other[]"},
      {R"({"rewards":{"reset_package":"1","balance":"500"}})", "redeem.success_other[]"},
      {R"({"rewards":[1]})", "redeem.success_other[]"},
      {R"({"type":1,"value":250})", "redeem.success_other[]"},
      {R"("ok")", "redeem.success_other[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(RedeemSheetModel::xboardSuccessMessage(json::parse(c.payload), bracketed), c.text);
  }
}

// A failed panel request as the pipeline hands it on, with this body.
std::exception_ptr refusal(json body) {
  // The path and the status are the same for each refusal; the cases differ in the body alone.
  http::Request request;
  request.path = "user/redeemgiftcard";
  http::Response response;
  response.status = 400;
  response.body = std::move(body);
  // The exception is wrapped without being thrown, since errorMessage takes an exception_ptr.
  return std::make_exception_ptr(client::ApiRequestError(http::ErrorKind::badResponse, request, {}, response));
}

// A known sentence has to match to the letter. Another case, a closing full stop or a leading
// space makes it unknown, and an unknown message is shown exactly as the panel wrote it, whatever
// its language.
TEST(RedeemMessages, ThePanelsKnownRefusalsAreTranslatedOnlyWordForWord) {
  // Declared before the client that is built on it, so it is destroyed after it.
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panelClient{prefs};
  struct Case {
    const char* message;
    const char* text;
  } cases[] = {
      {"The gift card does not exist", "redeem.error_not_exist"},
      {"Gift card does not exist", "redeem.error_not_exist"},
      {"The gift card is not yet valid", "redeem.error_not_valid"},
      {"Gift card is not yet valid", "redeem.error_not_valid"},
      {"The gift card has expired", "redeem.error_expired"},
      {"Gift card has expired", "redeem.error_expired"},
      {"The gift card usage limit has been reached", "redeem.error_limit_reached"},
      {"Gift card usage limit reached", "redeem.error_limit_reached"},
      {"The gift card has already been used by this user", "redeem.error_already_used"},
      {"Gift card has already been used", "redeem.error_already_used"},
      {"Giftcard cannot be empty", "redeem.error_empty"},
      {"Code cannot be empty", "redeem.error_empty"},
      {"gift card has expired", "gift card has expired"},
      {"Gift card has expired.", "Gift card has expired."},
      {" Gift card has expired", " Gift card has expired"},
      {"礼品卡不存在", "礼品卡不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(RedeemSheetModel::errorMessage(panelClient, refusal({{"message", c.message}}), auth_test::keyAsText), c.text);
  }
  // A message that is not a string cannot be shown, so the general failure text takes its place.
  // The same holds for a body that is a bare string, even one with a known sentence in it.
  EXPECT_EQ(RedeemSheetModel::errorMessage(panelClient, refusal({{"message", 3}}), auth_test::keyAsText), "redeem.error_failed");
  EXPECT_EQ(RedeemSheetModel::errorMessage(panelClient, refusal("Gift card has expired"), auth_test::keyAsText),
            "redeem.error_failed");
  // Only a panel's answer is looked up: the same words in an ordinary exception give the general
  // text.
  EXPECT_EQ(RedeemSheetModel::errorMessage(panelClient, std::make_exception_ptr(std::runtime_error("Gift card has expired")),
                                           auth_test::keyAsText),
            "redeem.error_failed");
}

class RedeemSheet : public settings_test::SignedIn {
 protected:
  // start() has to come first, because the build values are set on the client in env and include
  // the address of the panel in env. backend_type then decides which route and body key the sheet
  // uses.
  void flavourIs(demo::Flavour flavour) {
    start(flavour);
    auth_test::DemoPanelClient::setBuild(*env->panelClient, {
        {"dns_api_list", ""}, {"oss_api_list", ""}, {"fallback_api", env->panel->baseUrl()}, {"ua", "UA-TEST"},
        {"api_secret", ""}, {"api_prefix", "/api/v1"}, {"api_encrypt", "false"},
        {"backend_type", demo::flavourName(flavour)}});
  }
};

// Each round takes one sheet through three tries in a row: a blank code, an expired card and a
// good one. The later counts build on the earlier tries, so their order matters.
TEST_F(RedeemSheet, EachFlavourRedeemsThroughItsRouteAndSaysWhatWasCredited) {
  struct Case {
    demo::Flavour flavour;
    const char* route;
    const char* key;
    const char* credited;
    const char* expired;
  } cases[] = {
      {demo::Flavour::XBoard, "user/gift-card/redeem", "code", "redeem.success_aggregate[redeem.reward_balance[10]]",
       "redeem.error_expired"},
      {demo::Flavour::V2Board, "user/redeemgiftcard", "giftcard", "redeem.success_balance[10]", "redeem.error_expired"},
      {demo::Flavour::XiaoV2Board, "user/redeemgiftcard", "giftcard", "redeem.success_balance[10]",
       "redeem.error_expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    flavourIs(c.flavour);
    int closes = 0, dones = 0;
    std::vector<std::string> order;
    // Both callbacks write to one list, because separate counters could not show which of them ran
    // first.
    RedeemSheetModel sheet(*env->panelClient, bracketed, env->toasts(), [&] { order.push_back("close"); ++closes; },
                           [&] { order.push_back("done"); ++dones; });
    // A code of nothing but spaces is refused before any request is made, which the empty journal
    // proves.
    async::blockOn(sheet.run("   "));
    EXPECT_EQ(toastsNow(client::ToastKind::error), std::vector<std::string>{"redeem.error_empty[{}]"});
    EXPECT_TRUE(env->panel->journal(c.route).empty());

    // A refusal must leave the sheet open and no longer submitting, so that the user can correct
    // the code and try again.
    async::blockOn(sheet.run(" GIFT-EXPIRED "));
    EXPECT_EQ(toastsNow(client::ToastKind::error), std::vector<std::string>{std::string(c.expired) + "[{}]"});
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(sheet.submitting);

    // The blank and the line break around a pasted code must not reach the panel; the body below
    // holds the bare code.
    async::blockOn(sheet.run(" GIFT-BALANCE\n"));
    auto sent = env->panel->journal(c.route);
    // Two requests: the expired card and this one, as the blank code never left the sheet. It is
    // an ASSERT because back() on an empty list is undefined.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent.back().body, (json{{c.key, "GIFT-BALANCE"}}));
    // The sheet closes before its owner is told that the card was redeemed.
    EXPECT_EQ(order, (std::vector<std::string>{"close", "done"}));
    EXPECT_EQ(toastsNow(client::ToastKind::success), std::vector<std::string>{c.credited});
    // Called by hand so that the next flavour starts afresh. The framework calls it once more
    // after the last round, so it has to bear being run twice in a row.
    TearDown();
  }
}

// The sheet's scope, which the model's follows, stops at the dismissal.
TEST_F(RedeemSheet, AnAnswerAfterTheSheetWentShowsNothing) {
  flavourIs(demo::Flavour::V2Board);
  int closes = 0, dones = 0;
  async::Scope sheetScope;
  RedeemSheetModel sheet(*env->panelClient, auth_test::keyAsText, env->toasts(), [&] { ++closes; }, [&] { ++dones; });
  // From here on, a stop of sheetScope also stops the work that the model has under way.
  sheet.scope().follow(sheetScope);
  // The route is taken from the model itself, so the fault is set on the very path that submit
  // will use.
  const std::string route = RedeemSheetModel::requestFor("V2Board", "GIFT-BALANCE").route;
  // The panel holds its answer back, which leaves a gap in which the sheet can go away.
  env->panel->setFault(route, demo::Fault::held());
  sheet.submit("GIFT-BALANCE");
  EXPECT_TRUE(sheet.submitting);
  // Stopping before the request has reached the panel would test an unsent request and not a late
  // answer.
  ASSERT_TRUE(async::pumpUntil([&] { return env->panel->heldRequests(route) == 1; }));
  sheetScope.stop();
  env->panel->releaseHeld();
  ASSERT_TRUE(async::pumpUntil([&] { return env->panel->journal(route).size() == 1; }));
  // The checks below look for things that must not happen, so the late answer first needs its
  // chance to arrive; without that they would pass too early.
  env->roundTrip();
  EXPECT_EQ(dones, 0);
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(toasts(client::ToastKind::success).empty());
  EXPECT_TRUE(toasts(client::ToastKind::error).empty());
}

}  // namespace
