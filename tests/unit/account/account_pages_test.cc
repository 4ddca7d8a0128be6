// The invitation, ticket and session pages' logic against a demo panel on loopback, signed in as
// the demo user, on virtual time.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/controllers/account/invite_model.h"
#include "client/controllers/account/sessions_model.h"
#include "client/controllers/account/ticket_models.h"
#include "client/services/base64.h"
#include "platform/async/run.h"
#include "platform/async/virtual_clock.h"
#include "unit/settings/settings_fixture.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace {

using client::InviteModel;
using client::InviteStats;
using client::SessionsModel;
using client::TicketBadge;
using client::TicketDetailModel;
using client::TicketListModel;
using client::TransferSheetModel;
using nlohmann::json;

// Adds to the signed-in fixture what the page tests share: rewriting the build's settings,
// counting the panel's requests by route, and waiting for a condition. Each test on it calls
// start() before it uses any of these.
class AccountPages : public settings_test::SignedIn {
 protected:
  // The build's settings as the fixture sets them, with these added.
  void buildSays(std::vector<std::pair<std::string, std::string>> extra) {
    // Built afresh on each call, so an extra passed to an earlier call is not in the list and has
    // to be given again. fallback_api points at the demo panel's own address.
    std::vector<std::pair<std::string, std::string>> entries{
        {"dns_api_list", ""}, {"oss_api_list", ""}, {"fallback_api", env->panel->baseUrl()}, {"ua", "UA-TEST"},
        {"api_secret", ""},   {"api_prefix", "/api/v1"}, {"api_encrypt", "false"}};
    for (auto& e : extra) entries.push_back(std::move(e));
    auth_test::DemoPanelClient::setBuild(*env->panelClient, entries);
  }
  // The toasts of that kind since the last look.
  size_t requestsTo(const std::string& route) { return env->panel->journal(route).size(); }
  // ASSERT_TRUE needs a function returning void, so nothing is handed back. When the wait fails it
  // returns from this helper only, and the test body runs on.
  void pump(const std::function<bool()>& until) { ASSERT_TRUE(async::pumpUntil(until)); }
};

// ---- invitation page ----

TEST(InviteStatsTable, ReadsEachPositionAsThePanelMaySendIt) {
  // The positions in stat are invited users, total commission, confirming, rate and balance. In
  // the third row "abc" counts as 0 and the number 20 becomes "20%"; in the fourth 99.9 is cut to
  // 99, while null and true give 0. The last row shows that text with a fraction or a hex prefix
  // counts as 0, but " 300 " with blanks reads as 300.
  struct Case {
    const char* stat;
    const char* invited;
    int64_t total, confirming;
    const char* rate;
    int64_t balance;
  } cases[] = {
      {"[]", "0", 0, 0, "0%", 0},
      {"[3, 1250, 0]", "3", 1250, 0, "0%", 0},
      {R"(["7 friends", "1250", "abc", 20, "1199"])", "7 friends", 1250, 0, "20%", 1199},
      {R"([2, 99.9, null, "12.5", true])", "2", 99, 0, "12.5%", 0},
      {R"([0, "12.5", "0x10", 0, " 300 "])", "0", 0, 0, "0%", 300},
  };
  for (const auto& c : cases) {
    // All rows share the same expectations, so the trace is what tells which input failed.
    SCOPED_TRACE(c.stat);
    InviteStats s = InviteStats::of(json::parse(c.stat));
    EXPECT_EQ(s.invitedUsers, c.invited);
    EXPECT_EQ(s.totalCommission, c.total);
    EXPECT_EQ(s.confirming, c.confirming);
    EXPECT_EQ(s.rate, c.rate);
    EXPECT_EQ(s.balance, c.balance);
  }
}

TEST(InviteCodes, OnlyCodesWithATextMakeRows) {
  // A row comes from an object whose code is text or from a bare text entry; an object without a
  // code, a null entry and a null code are passed over.
  auto rows = InviteModel::codeTextsOf(json::parse(R"([{"code":"AB12"}, "CD34", {"id":3}, null, {"code":null}])"));
  EXPECT_EQ(rows, (std::vector<std::string>{"AB12", "CD34"}));
  // An object where the list should be gives no rows instead of an exception.
  EXPECT_TRUE(InviteModel::codeTextsOf(json::object()).empty());
}

TEST(InviteRules, TransferTakesWholeYuanUpToTheBalance) {
  // The user types yuan while the balance and the result are in fen, a hundred to the yuan. With
  // 1199 fen, "11" gives 1100 and fits, but "12" would need 1200 and is refused. " 3 " is trimmed,
  // and its 300 may use up the balance of 300 exactly. The last row is beyond the range of int64_t
  // and must be refused, not wrapped round.
  struct Case {
    const char* typed;
    int64_t balance;
    std::optional<int64_t> fen;
  } cases[] = {
      {"", 1199, std::nullopt},   {"0", 1199, std::nullopt},  {"-5", 1199, std::nullopt},
      {"abc", 1199, std::nullopt}, {"12", 1199, std::nullopt}, {"11", 1199, 1100},
      {" 3 ", 300, 300},           {"1.5", 1199, std::nullopt}, {"99999999999999999999", 1199, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(TransferSheetModel::amountFen(c.typed, c.balance), c.fen);
  }
}

TEST(InviteRules, OnlyTheNumberOneSwitchesPayoutsOff) {
  // Payouts are open when there is a list of methods with something in it and withdraw_close is
  // not the JSON number 1. The text "1" and the value true leave them open; an empty list, a plain
  // text in place of the list, or no members at all give no methods.
  struct Case {
    const char* config;
    bool open;
  } cases[] = {
      {R"({"withdraw_close": 1, "withdraw_methods": ["USDT"]})", false},
      {R"({"withdraw_close": "1", "withdraw_methods": ["USDT"]})", true},
      {R"({"withdraw_close": true, "withdraw_methods": ["USDT"]})", true},
      {R"({"withdraw_close": 0, "withdraw_methods": []})", false},
      {R"({"withdraw_close": 0, "withdraw_methods": "USDT"})", false},
      {R"({})", false},
  };
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panelClient{prefs};
  client::ToastCenter toasts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    InviteModel model(panelClient, auth_test::keyAsText, client::Toasts(toasts), nullptr);
    // The config is put straight into the model, so the rule is checked without load() or a panel.
    model.commConfig = json::parse(c.config);
    EXPECT_EQ(model.withdrawMethods().has_value(), c.open);
  }
}

TEST_F(AccountPages, InvitePageLoadsMakesCodesAndFailsAsAWhole) {
  start();
  std::vector<std::string> copied;
  // The last argument receives the text to copy; here it records it, so copyCode can be checked
  // without a clipboard.
  InviteModel model(*env->panelClient, auth_test::keyAsText, env->toasts(),
                    [&](const std::string& text) { copied.push_back(text); });
  async::blockOn(model.load());
  ASSERT_FALSE(model.error);
  EXPECT_EQ(model.stats().balance, 1250);
  EXPECT_EQ(model.stats().rate, "20%");
  EXPECT_EQ(model.records().size(), 2u);
  EXPECT_EQ(model.withdrawMethods(), (std::vector<std::string>{"支付宝", "USDT"}));
  // Taken before generate(), since the check after it is for one code more than there was,
  // whatever number the demo panel starts with.
  const size_t codes = model.codeTexts().size();

  async::blockOn(model.generate());
  ASSERT_EQ(model.codeTexts().size(), codes + 1);
  EXPECT_EQ(toastsNow(client::ToastKind::success), std::vector<std::string>{"invite.invite_code"});
  model.copyCode(model.codeTexts()[0]);
  EXPECT_EQ(copied, std::vector<std::string>{model.codeTexts()[0]});

  // A fault on this one route fails the whole load: the exception reaches the caller, and error
  // takes the message from the answer's body.
  answer("user/comm/config", 500, R"({"message":"config down"})");
  EXPECT_THROW(async::blockOn(model.load()), std::runtime_error);
  EXPECT_EQ(model.error, "config down");
  // What was there stays behind the error.
  EXPECT_EQ(model.stats().balance, 1250);
}

TEST_F(AccountPages, TransferMovesTheCommissionAndReloadsThePage) {
  start();
  InviteModel page(*env->panelClient, auth_test::keyAsText, env->toasts(), nullptr);
  async::blockOn(page.load());
  // Declared before it is made because the close callback resets this very pointer. A transfer
  // that succeeds therefore destroys the model while its own run() is at work, so run() must not
  // touch a member after calling that callback.
  std::unique_ptr<TransferSheetModel> sheet;
  sheet = std::make_unique<TransferSheetModel>(
      *env->panelClient, auth_test::keyAsText, env->toasts(), page.stats().balance, [&] { sheet.reset(); },
      [&] { page.afterTransfer(); });

  // 13 yuan is 1300 fen against a balance of 1250, so the amount is refused with a toast before
  // any request goes out. The 12 yuan tried next are 1200 fen and fit.
  async::blockOn(sheet->run("13"));
  EXPECT_EQ(toastsNow(client::ToastKind::error), std::vector<std::string>{"invite.transfer_amount"});
  EXPECT_EQ(requestsTo("user/transfer"), 0u);

  async::blockOn(sheet->run("12"));
  EXPECT_FALSE(sheet);
  auto sent = env->panel->journal("user/transfer");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body.at("transfer_amount"), 1200);
  EXPECT_EQ(toastsNow(client::ToastKind::success), std::vector<std::string>{"invite.transfer_success"});
  // The test has no handle on the reload that afterTransfer starts, so it waits for loading to
  // drop. The new balance is 1250 - 1200 = 50 fen.
  pump([&] { return !page.loading; });
  EXPECT_EQ(page.stats().balance, 50);
}

TEST_F(AccountPages, PayoutNeedsAMethodAndAnAccountAndKeepsTheSheetOnFailure) {
  start();
  InviteModel page(*env->panelClient, auth_test::keyAsText, env->toasts(), nullptr);
  async::blockOn(page.load());
  bool closed = false;
  // The optional is dereferenced unchecked, which relies on the demo panel's config having payouts
  // open with at least one method.
  client::WithdrawSheetModel sheet(*env->panelClient, auth_test::keyAsText, env->toasts(), *page.withdrawMethods(),
                                   page.stats().balance, [&] { closed = true; }, [&] { page.afterWithdrawal(); });
  // This run has an account but no method, and the next one a method but an account of blanks
  // only. Both end in the same toast, which is why it is expected twice, and neither sends a
  // request.
  async::blockOn(sheet.run("me@example.com"));
  sheet.selected = "USDT";
  async::blockOn(sheet.run("   "));
  EXPECT_EQ(toastsNow(client::ToastKind::error), (std::vector<std::string>{"invite.withdraw_amount", "invite.withdraw_amount"}));
  EXPECT_EQ(requestsTo("user/ticket/withdraw"), 0u);

  // A refusal by the panel must leave the sheet open with submitting back to false, so that the
  // same sheet can be sent again after the fault is cleared.
  answer("user/ticket/withdraw", 400, R"({"message":"too little"})");
  async::blockOn(sheet.run(" wallet-1 "));
  EXPECT_FALSE(closed);
  EXPECT_FALSE(sheet.submitting);
  EXPECT_EQ(toastsNow(client::ToastKind::error), std::vector<std::string>{"too little"});

  env->panel->clearFaults();
  async::blockOn(sheet.run(" wallet-1 "));
  EXPECT_TRUE(closed);
  // The last entry is looked at because the refused attempt may be in the journal as well. The
  // account must have gone out without the blanks typed around it.
  auto sent = env->panel->journal("user/ticket/withdraw");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().body, (json{{"withdraw_account", "wallet-1"}, {"withdraw_method", "USDT"}}));
  EXPECT_EQ(toastsNow(client::ToastKind::success), std::vector<std::string>{"invite.withdraw_success"});
}

// ---- tickets ----

TEST(TicketBadges, ReplyStatusReadsByFlavour) {
  // The reply status has opposite meanings: 1 is answered on V2Board, while on XBoard and
  // XiaoV2Board 0 is answered and 1 still waits. A status of 1 means closed and wins over either
  // reply status.
  struct Case {
    int64_t status, replyStatus;
    const char* backend;
    TicketBadge badge;
  } cases[] = {
      {0, 1, "V2Board", {"ticket.status_replied", client::kBadgeGreen}},
      {0, 0, "V2Board", {"ticket.status_open", client::kBadgeOrange}},
      {0, 1, "XBoard", {"ticket.status_open", client::kBadgeOrange}},
      {0, 0, "XBoard", {"ticket.status_replied", client::kBadgeGreen}},
      {0, 1, "XiaoV2Board", {"ticket.status_open", client::kBadgeOrange}},
      {0, 0, "XiaoV2Board", {"ticket.status_replied", client::kBadgeGreen}},
      {1, 0, "V2Board", {"ticket.status_closed", client::kBadgeGrey}},
      {1, 1, "XBoard", {"ticket.status_closed", client::kBadgeGrey}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.backend) + " " + std::to_string(c.status) + "/" + std::to_string(c.replyStatus));
    EXPECT_EQ(TicketListModel::badge(c.status, c.replyStatus, c.backend), c.badge);
  }
  // Without both members a ticket is open and unanswered.
  auto bare = client::TicketRow::of(json::object());
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.replyStatus, 0);
}

TEST_F(AccountPages, EveryFlavourShowsAnsweredTicketsAsReplied) {
  // Each round sets the panel's flavour and the client's backend_type to the same backend. The
  // badge is read by backend_type, so a mismatch would turn answered and waiting round.
  for (auto [flavour, backend] : {std::pair{demo::Flavour::V2Board, "V2Board"},
                                  std::pair{demo::Flavour::XBoard, "XBoard"},
                                  std::pair{demo::Flavour::XiaoV2Board, "XiaoV2Board"}}) {
    SCOPED_TRACE(backend);
    start(flavour);
    buildSays({{"backend_type", backend}});
    TicketListModel list(*env->panelClient, auth_test::keyAsText, env->toasts());
    async::blockOn(list.load());
    ASSERT_FALSE(list.error);
    auto rows = list.rows();
    ASSERT_EQ(rows.size(), 2u);
    // Newest first: the closed one, then the open one that staff answered.
    EXPECT_EQ(list.badgeOf(rows[0]).key, "ticket.status_closed");
    EXPECT_EQ(list.badgeOf(rows[1]), (TicketBadge{"ticket.status_replied", client::kBadgeGreen}));
    // Called by hand so that the next round can start() a panel of another flavour. The test
    // framework calls it once more after the body, so the fixture's TearDown has to bear a second
    // call in a row.
    TearDown();
  }
}

TEST_F(AccountPages, TicketListAndNewTicket) {
  start();
  buildSays({});
  // Only the exact text "true" allows new tickets: a missing setting and "True" both keep them
  // shut. A new model is made after each change, so each check is of the settings just written.
  EXPECT_FALSE(TicketListModel(*env->panelClient, auth_test::keyAsText, env->toasts()).canCreate());
  buildSays({{"allow_create_ticket", "True"}});
  EXPECT_FALSE(TicketListModel(*env->panelClient, auth_test::keyAsText, env->toasts()).canCreate());
  buildSays({{"allow_create_ticket", "true"}});
  EXPECT_TRUE(TicketListModel(*env->panelClient, auth_test::keyAsText, env->toasts()).canCreate());

  TicketListModel list(*env->panelClient, auth_test::keyAsText, env->toasts());
  // The answer is a list, but neither entry is an object. Such entries are dropped and the load
  // still succeeds, with no tickets.
  answer("user/ticket/fetch", 200, R"({"data":[1, "two"]})");
  async::blockOn(list.load());
  EXPECT_TRUE(list.tickets.empty());
  env->panel->clearFaults();

  bool closed = false;
  client::NewTicketSheetModel sheet(
      *env->panelClient, auth_test::keyAsText, env->toasts(), [&] { closed = true; }, [&] { list.afterCreate(); });
  // A subject of blanks counts as empty even though the content is filled in.
  async::blockOn(sheet.run("  ", "content"));
  EXPECT_EQ(toastsNow(client::ToastKind::error), std::vector<std::string>{"auth.fill_all_fields"});
  // The demo panel refuses a second open ticket with its own message.
  async::blockOn(sheet.run(" Slow ", " at night "));
  EXPECT_FALSE(closed);
  EXPECT_EQ(toastsNow(client::ToastKind::error).size(), 1u);
  // With each ticket closed the panel accepts a new one, so the sheet that was just refused can be
  // run again with the same text.
  env->panel->withState([](demo::PanelState& s) {
    for (auto& t : s.tickets) t.closed = true;
  });
  async::blockOn(sheet.run(" Slow ", " at night "));
  EXPECT_TRUE(closed);
  // The last save is the one the panel accepted. Subject and message go out trimmed, and level is
  // 0 because the test picks none.
  EXPECT_EQ(env->panel->journal("user/ticket/save").back().body,
            (json{{"subject", "Slow"}, {"level", 0}, {"message", "at night"}}));
  // afterCreate starts a reload that the test does not hold, so it waits on loading before it
  // looks for the new ticket at the top of the list.
  pump([&] { return !list.loading; });
  EXPECT_EQ(list.rows()[0].subject, "Slow");
}

// A second client alive (as a test or a second window has one) has no route and is offline: a
// page reaches the panel through the client it was handed, with that client's route and token.
TEST_F(AccountPages, APageTalksThroughTheClientItWasHandedWhileANewerOneIsAlive) {
  start();
  // Made after the fixture's client and put offline, so a model that went to the newest client
  // instead of its own would fail to load.
  client::PanelClient newer(env->prefs());
  newer.state().offlineMode = true;
  TicketListModel list(*env->panelClient, auth_test::keyAsText, env->toasts());
  async::blockOn(list.load());
  EXPECT_FALSE(list.error);
  EXPECT_EQ(requestsTo("user/ticket/fetch"), 1u);
  ASSERT_FALSE(env->panel->journal("user/ticket/fetch").empty());
  // The header must carry the fixture's token, which shows whose sign-in the request used, not
  // only that one was sent.
  EXPECT_EQ(env->panel->journal("user/ticket/fetch")[0].authorization, token);
}

TEST(TicketMessages, OnlyTrueOrOneIsTheUsersOwn) {
  // Only the JSON value true and the number 1 count. The text "1" does not, and a message without
  // the member is taken as not the user's.
  struct Case {
    const char* message;
    bool mine;
  } cases[] = {{R"({"is_me": true})", true}, {R"({"is_me": 1})", true},     {R"({"is_me": false})", false},
               {R"({"is_me": 0})", false},   {R"({"is_me": "1"})", false}, {R"({})", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(TicketDetailModel::isMine(json::parse(c.message)), c.mine);
  }
  // The expected text is this instant in UTC, so the check fails if the time is formatted in
  // another zone.
  EXPECT_EQ(client::ticketTime(1709629620), "2024-03-05 09:07");
}

// The panel sends 0 (or less) for a time it does not have: every account page shows no date
// for it, never the start of 1970.
TEST(PanelTimes, ZeroOrLessShowsNoDate) {
  // INT64_MIN is the far end of the range: the test for zero or less has to come before any
  // arithmetic or calendar conversion that could overflow on it.
  for (const int64_t none : {int64_t{0}, int64_t{-1}, INT64_MIN}) {
    SCOPED_TRACE(none);
    EXPECT_EQ(client::ticketTime(none), "—");
    EXPECT_EQ(client::messageTime(none), "—");
    EXPECT_EQ(InviteModel::formatTime(none), "—");
    EXPECT_EQ(SessionsModel::formatTime(none), "—");
  }
  // One second past zero is the smallest value that counts as a time, so it marks the boundary.
  // messageTime leaves out the year.
  EXPECT_EQ(client::messageTime(1), "01-01 00:00");
  EXPECT_EQ(InviteModel::formatTime(1709629620), "2024-03-05 09:07");
}

TEST_F(AccountPages, StaffRepliesArriveByThePollWhichStopsWithThePage) {
  start();
  int scrolls = 0;
  // Held by pointer so that the page can be destroyed in the middle of the test, which is how the
  // end of the poll is checked. The last callback counts the scrolls, one for each time new
  // messages are shown.
  auto page = std::make_unique<TicketDetailModel>(*env->panelClient, auth_test::keyAsText, env->toasts(), 1, nullptr,
                                                  [&] { ++scrolls; });
  // open() returns before the conversation is there, so the test waits for loading to drop before
  // it counts the messages.
  page->open();
  pump([&] { return !page->loading; });
  ASSERT_EQ(page->messages.size(), 2u);
  EXPECT_FALSE(page->closed());
  EXPECT_TRUE(page->polling());
  EXPECT_EQ(scrolls, 1);

  // The reply goes into the panel's state directly and nothing tells the client, so only a poll
  // can bring it.
  env->panel->addStaffReply(1, "Try the Tokyo line");
  env->clock->advance(std::chrono::seconds(5));
  // Moving the virtual clock only makes the poll due. Its answer still has to travel over
  // loopback, so the test waits for the third message.
  pump([&] { return page->messages.size() == 3; });
  EXPECT_EQ(TicketDetailModel::textOf(page->messages.back()), "Try the Tokyo line");
  EXPECT_FALSE(TicketDetailModel::isMine(page->messages.back()));
  EXPECT_EQ(scrolls, 2);

  // Nothing new: the poll asks and redraws nothing.
  size_t asked = requestsTo("user/ticket/fetch");
  env->clock->advance(std::chrono::seconds(5));
  // The journal shows that the request reached the panel, not that the client has dealt with the
  // answer. Draining the loop afterwards gives a wrong redraw the chance to run before scrolls is
  // checked.
  pump([&] { return requestsTo("user/ticket/fetch") == asked + 1; });
  async::drainMainContext();
  EXPECT_EQ(scrolls, 2);

  page.reset();
  // Counted again after the page is gone. The 30 seconds that follow hold six of the 5 second
  // steps used above, and a poll that outlived its page would show as a higher count.
  asked = requestsTo("user/ticket/fetch");
  env->clock->advance(std::chrono::seconds(30));
  async::drainMainContext();
  EXPECT_EQ(requestsTo("user/ticket/fetch"), asked);
}

TEST_F(AccountPages, ReplyAndCloseAConversation) {
  start();
  bool left = false;
  TicketDetailModel page(*env->panelClient, auth_test::keyAsText, env->toasts(), 1, [&] { left = true; }, nullptr);
  async::blockOn(page.load());
  bool cleared = false;
  // A reply of blanks is dropped without a request, so the journal for the route stays empty.
  async::blockOn(page.reply("   ", [&] { cleared = true; }));
  EXPECT_EQ(requestsTo("user/ticket/reply"), 0u);

  // The text goes out trimmed. The clock is not moved here, so the third message has to be there
  // when reply() ends and not by way of a later poll.
  async::blockOn(page.reply(" Still slow ", [&] { cleared = true; }));
  EXPECT_TRUE(cleared);
  EXPECT_EQ(env->panel->journal("user/ticket/reply")[0].body, (json{{"id", 1}, {"message", "Still slow"}}));
  ASSERT_EQ(page.messages.size(), 3u);
  EXPECT_TRUE(TicketDetailModel::isMine(page.messages.back()));

  // A refused close keeps the user on the page: closing falls back to false and the leave callback
  // is not run. The second attempt then succeeds on the same model, leaves and stops the poll.
  answer("user/ticket/close", 500, R"({"message":"busy"})");
  async::blockOn(page.close());
  EXPECT_FALSE(page.closing);
  EXPECT_FALSE(left);
  EXPECT_EQ(toastsNow(client::ToastKind::error), std::vector<std::string>{"busy"});
  env->panel->clearFaults();
  async::blockOn(page.close());
  EXPECT_TRUE(left);
  EXPECT_FALSE(page.polling());
  EXPECT_EQ(toastsNow(client::ToastKind::success), std::vector<std::string>{"ticket.status_closed"});
}

TEST_F(AccountPages, AClosedTicketStartsNoPollAndAFailedLoadTellsOnce) {
  start();
  // Of the demo panel's two tickets, 2 is the closed one; ticket 1, which the other tests open, is
  // still open.
  TicketDetailModel closedOne(*env->panelClient, auth_test::keyAsText, env->toasts(), 2, nullptr, nullptr);
  async::blockOn(closedOne.load());
  EXPECT_TRUE(closedOne.closed());
  EXPECT_FALSE(closedOne.polling());

  answer("user/ticket/fetch", 500, R"({"message":"gone"})");
  TicketDetailModel failing(*env->panelClient, auth_test::keyAsText, env->toasts(), 1, nullptr, nullptr);
  // Unlike the invitation and session models, whose load() throws, this one keeps the failure to
  // itself: it shows one toast, ends loading and starts no poll.
  async::blockOn(failing.load());
  EXPECT_FALSE(failing.loading);
  EXPECT_TRUE(failing.messages.empty());
  EXPECT_FALSE(failing.polling());
  EXPECT_EQ(toastsNow(client::ToastKind::error), std::vector<std::string>{"gone"});
}

// A ticket answer without a ticket in it is a failed load: the page shows the failure with a
// retry instead of a spinner for good, and the retry loads the conversation.
TEST_F(AccountPages, ATicketAnswerWithoutATicketIsAFailedLoadThatCanBeRetried) {
  start();
  // The four bodies have null, a list, a text and nothing at all where the ticket should be. Each
  // comes with status 200, so the failure has to be found from the shape of the answer.
  for (const char* body : {R"({"data":null})", R"({"data":[1,2]})", R"({"data":"x"})", R"({})"}) {
    answer("user/ticket/fetch", 200, body);
    TicketDetailModel page(*env->panelClient, auth_test::keyAsText, env->toasts(), 1, nullptr, nullptr);
    int redraws = 0;
    // At least one change must be reported, or the page would go on showing its spinner. How many
    // is left open.
    page.setOnChanged([&] { ++redraws; });
    async::blockOn(page.load());
    EXPECT_FALSE(page.loading) << body;
    EXPECT_EQ(page.loadError, std::optional<std::string>("common.load_failed")) << body;
    EXPECT_GE(redraws, 1) << body;
    EXPECT_FALSE(page.polling()) << body;
    // toastsNow hands over only what came since it was last asked, so each round expects exactly
    // its own toast although the rounds share one environment.
    EXPECT_EQ(toastsNow(client::ToastKind::error), std::vector<std::string>{"common.load_failed"}) << body;

    env->panel->clearFaults();
    // retry() sets loading and clears loadError before it returns, which the next two lines check
    // with no wait between. The conversation itself comes later, hence the pump.
    page.retry();
    EXPECT_TRUE(page.loading);
    EXPECT_FALSE(page.loadError);
    pump([&] { return !page.loading; });
    EXPECT_FALSE(page.loadError) << body;
    EXPECT_EQ(page.messages.size(), 2u) << body;
    EXPECT_TRUE(page.polling()) << body;
  }
}

// ---- sessions ----

std::string tokenWith(const std::string& payload, bool padded = false) {
  // Builds a token of three parts joined by dots, with the payload in the middle in the URL form
  // of base64. The bytes FF FE, for example, encode to "//4=" and come out as "__4", or as "__4="
  // when padded is set.
  std::string b = client::base64Encode(payload);
  if (!padded) {
    while (!b.empty() && b.back() == '=') b.pop_back();
  }
  for (char& c : b) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return "h." + b + ".s";
}

TEST(SessionToken, TheMiddlePartNamesTheCurrentSession) {
  // The first payload is 19 bytes, one more than a multiple of three, so its base64 ends in two
  // '=' signs: the first row drops them and the second keeps them, and both must read. The rest
  // give no id: no token, four parts, two parts, a session that is a number or missing, a list,
  // bytes that are not UTF-8, a part that is not base64, and brackets nested 200 deep. An
  // exception on any of them fails the test.
  struct Case {
    std::optional<std::string> token;
    std::optional<std::string> id;
  } cases[] = {
      {tokenWith(R"({"session":"s-1?>"})"), "s-1?>"},
      {tokenWith(R"({"session":"s-1?>"})", true), "s-1?>"},
      {std::nullopt, std::nullopt},
      {"x." + tokenWith(R"({"session":"a"})"), std::nullopt},
      {"only.two", std::nullopt},
      {tokenWith(R"({"session":7})"), std::nullopt},
      {tokenWith(R"({"user":1})"), std::nullopt},
      {tokenWith("[1]"), std::nullopt},
      {tokenWith("\xff\xfe"), std::nullopt},
      {"h.!!!.s", std::nullopt},
      {tokenWith(std::string(200, '[') + std::string(200, ']')), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token.value_or("(none)"));
    EXPECT_EQ(SessionsModel::currentSessionIdFromToken(c.token), c.id);
  }
}

TEST(SessionList, CurrentFirstThenNewestWithUnknownTimesLast) {
  // The keys of the object are the session ids. "mine" leads although its time of 50 is the lowest
  // one given; after it come the text "300", then 200.9 cut to 200, then 100. "soon" and the bare
  // 5 give no time and count as 0.
  auto list = SessionsModel::parse(json::parse(R"({
    "old":  {"login_at": 100, "ip": "10.0.0.1", "ua": "curl/8"},
    "mine": {"login_at": 50, "ip": "10.0.0.2"},
    "text": {"login_at": "300", "ua": "x"},
    "none": {"login_at": "soon"},
    "bare": 5,
    "frac": {"login_at": 200.9}
  })"),
                                   std::string("mine"));
  std::vector<std::string> order;
  for (const auto& s : list) order.push_back(s.sessionId);
  ASSERT_EQ(order.size(), 6u);
  // Only the first four are compared by name: the last two both have time 0, and the test asks for
  // no order between them.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
            (std::vector<std::string>{"mine", "text", "frac", "old"}));
  EXPECT_TRUE(list[0].isCurrent);
  EXPECT_EQ(list[1].loginAt, 300);
  EXPECT_EQ(list[2].loginAt, 200);
  EXPECT_EQ(list[4].loginAt, 0);
  EXPECT_EQ(list[5].loginAt, 0);
  EXPECT_EQ(SessionsModel::formatTime(0), "—");
  EXPECT_EQ(SessionsModel::formatTime(1741338300), "2025-03-07 09:05");
  // A list in place of the object gives no sessions instead of an exception.
  EXPECT_TRUE(SessionsModel::parse(json::array(), std::nullopt).empty());
}

TEST_F(AccountPages, DevicesAreNamedFromTheirUserAgent) {
  start();
  // The title is what the program's own devices are called in the labels below; the ua they are
  // known by is the UA-TEST that buildSays puts in.
  buildSays({{"title", "Orvane"}});
  SessionsModel model(*env->panelClient, auth_test::keyAsText, env->toasts());
  using client::DeviceIcon;
  // The build's own ua is matched without regard to case and gives the title, with the system
  // added when the text names one. UA-TESTER only begins with it, so it is labelled as a browser.
  // The Android row names Linux too, and Android has to win. An empty text is an unknown device,
  // not a browser.
  struct Case {
    const char* ua;
    DeviceIcon icon;
    const char* label;
  } cases[] = {
      {"UA-TEST/1.2 (linux; x86_64)", DeviceIcon::computer, "Orvane · Linux"},
      {"ua-test/1.2", DeviceIcon::otherDevices, "Orvane"},
      {"Mozilla/5.0 (X11; Linux x86_64) Firefox/120", DeviceIcon::computer, "Linux · sessions.browser"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17)", DeviceIcon::iphone, "iOS · sessions.browser"},
      {"Mozilla/5.0 (Windows NT 10.0)", DeviceIcon::desktop, "Windows · sessions.browser"},
      {"Dalvik/2.1.0 (Linux; U; Android 14)", DeviceIcon::otherDevices, "Android · sessions.browser"},
      {"curl/8.5", DeviceIcon::otherDevices, "sessions.browser"},
      {"UA-TESTER/1 linux", DeviceIcon::otherDevices, "Linux · sessions.browser"},
      {"", DeviceIcon::otherDevices, "sessions.unknown_device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ua);
    auto d = model.describeUa(c.ua);
    EXPECT_EQ(d.icon, c.icon);
    EXPECT_EQ(d.label, c.label);
  }
}

TEST_F(AccountPages, TheCurrentSessionLeadsAndAnotherCanBeEnded) {
  start();
  // Issued by the panel directly, without a client: each adds a session for the same user, so the
  // list holds three with the client's own.
  std::string laptop = env->panel->issueToken(demo::kDemoEmail, "Mozilla/5.0 (Macintosh)");
  std::string phone = env->panel->issueToken(demo::kDemoEmail, "Mozilla/5.0 (Android 14)");
  auto ownId = SessionsModel::currentSessionIdFromToken(token);
  auto laptopId = SessionsModel::currentSessionIdFromToken(laptop);
  // The ids are dereferenced from here on, so a token that gave none has to stop the test.
  ASSERT_TRUE(ownId && laptopId);
  // The other two signed in after this client.
  env->panel->withState([&](demo::PanelState& s) {
    // Sign-ins made this close together could share a second, so the times are set apart. By time
    // alone the order would be laptop, phone, own session, yet the own one, now an hour older,
    // must still come first.
    for (auto& session : s.sessions) {
      if (session.id == *ownId) session.loginAt -= 3600;
      if (session.id == *laptopId) session.loginAt += 60;
    }
  });
  SessionsModel model(*env->panelClient, auth_test::keyAsText, env->toasts());
  async::blockOn(model.load());
  ASSERT_FALSE(model.error);
  ASSERT_EQ(model.sessions.size(), 3u);
  EXPECT_EQ(model.sessions[0].sessionId, *ownId);
  EXPECT_TRUE(model.sessions[0].isCurrent);
  EXPECT_EQ(model.sessions[1].sessionId, *laptopId);
  EXPECT_FALSE(model.sessions[1].isCurrent);

  // The session leaves the model's list without a reload. The load() a few lines on then shows
  // that the panel has dropped it too.
  EXPECT_TRUE(async::blockOn(model.remove(*laptopId)));
  EXPECT_EQ(model.sessions.size(), 2u);
  EXPECT_EQ(toastsNow(client::ToastKind::success), std::vector<std::string>{"sessions.removed"});
  EXPECT_EQ(env->panel->journal("user/removeActiveSession")[0].body, (json{{"session_id", *laptopId}}));
  async::blockOn(model.load());
  EXPECT_EQ(model.sessions.size(), 2u);

  // The panel does not know it (any more): an explicit false keeps it and tells.
  EXPECT_FALSE(async::blockOn(model.remove(*laptopId)));
  EXPECT_EQ(toastsNow(client::ToastKind::error), std::vector<std::string>{"sessions.remove_failed"});
  // Only an explicit false counts as a refusal; true, null and a missing member all count as
  // removed. The faked answer never touches the panel's state, so the session is still there, and
  // the load() at the end of each round brings the list back to two for the next.
  for (const char* body : {R"({"data":true})", R"({"data":null})", R"({})"}) {
    SCOPED_TRACE(body);
    answer("user/removeActiveSession", 200, body);
    ASSERT_EQ(model.sessions.size(), 2u);
    EXPECT_TRUE(async::blockOn(model.remove(model.sessions[1].sessionId)));
    EXPECT_EQ(model.sessions.size(), 1u);
    async::blockOn(model.load());
  }
  // After a failed reload the two sessions from the last good load stay in the list beside the
  // error.
  answer("user/getActiveSession", 500, R"({"message":"later"})");
  EXPECT_THROW(async::blockOn(model.load()), std::runtime_error);
  EXPECT_EQ(model.error, "later");
  EXPECT_EQ(model.sessions.size(), 2u);
}

}  // namespace
