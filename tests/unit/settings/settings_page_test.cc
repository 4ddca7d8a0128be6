/*
 * Drives the settings page model against a demo panel and checks the texts, flags, toasts and
 * requests that come out. The row and money tests call plain functions and need no panel; the
 * others sign in first, build a model with make() and run its tasks to their end with blockOn.
 * Panel answers are scripted with answer() before the call that reads them. Texts are compared as
 * translation keys, since the tests pass keyAsText as the translator. The last test changes the
 * balance on the panel only and waits for the page to fetch it by itself.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include "client/controllers/purchase/order_detail_model.h"
#include "client/controllers/purchase/order_payment.h"
#include "client/controllers/settings/settings_page_model.h"
#include "client/models/format_money.h"
#include "client/services/log_buffer.h"
#include "client/services/pref_keys.h"
#include "client/services/request.h"
#include "client/services/session_state.h"
#include "platform/async/virtual_clock.h"
#include "settings_fixture.h"
#include "support/core/test_log.h"

namespace {

using client::SettingsPageModel;
using Row = SettingsPageModel::AccountRow;
using client::ToastKind;

TEST(AccountRows, FollowThePanelFlavourAndTheBuildSwitches) {
  struct Case {
    std::optional<std::string> backend, trafficLog, ticket;
    std::vector<Row> rows;
    bool topUp;
  };
  // Four cases share this list: V2Board itself and the three backends that fall back to it.
  const std::vector<Row> v2 = {Row::email, Row::balance, Row::orders, Row::trafficLog, Row::tickets,
                               Row::invite, Row::password, Row::sessions};
  // XBoard adds the gift card row and has no sessions row; XiaoV2Board adds gift card and auto
  // renewal and is the one flavour here with top-up. A switch that is off removes just its own
  // row: in the "false", "True" case both trafficLog and tickets go, the rest keeps its order.
  const std::vector<Case> cases = {
      {"V2Board", "true", "true", v2, false},
      {"XBoard", "true", "true",
       {Row::email, Row::balance, Row::giftCard, Row::orders, Row::trafficLog, Row::tickets, Row::invite, Row::password},
       false},
      {"XiaoV2Board", "true", "true",
       {Row::email, Row::balance, Row::giftCard, Row::autoRenewal, Row::orders, Row::trafficLog, Row::tickets,
        Row::invite, Row::password, Row::sessions},
       true},
      // Another case, an unknown name or none: the V2Board rows.
      {"xboard", "true", "true", v2, false},
      {"SSPanel", "true", "true", v2, false},
      {std::nullopt, "true", "true", v2, false},
      // The two switches count only as exactly "true".
      {"V2Board", "false", "True",
       {Row::email, Row::balance, Row::orders, Row::invite, Row::password, Row::sessions}, false},
      {"XiaoV2Board", std::nullopt, "true",
       {Row::email, Row::balance, Row::giftCard, Row::autoRenewal, Row::orders, Row::tickets, Row::invite,
        Row::password, Row::sessions},
       true},
      {"XBoard", "true", "no",
       {Row::email, Row::balance, Row::giftCard, Row::orders, Row::trafficLog, Row::invite, Row::password}, false},
  };
  for (const auto& c : cases) {
    // An absent value is traced as "(none)", so that a failure tells it apart from a string.
    SCOPED_TRACE(c.backend.value_or("(none)") + " " + c.trafficLog.value_or("(none)") + " " + c.ticket.value_or("(none)"));
    EXPECT_EQ(SettingsPageModel::accountRows(c.backend, c.trafficLog, c.ticket), c.rows);
    EXPECT_EQ(SettingsPageModel::hasTopUp(c.backend), c.topUp);
  }
}

// Amounts are whole fen, a hundredth of a yuan: 12345 gives 123.45, and 5 is padded to 0.05. A
// minus sign stands after the yuan sign, not before it.
TEST(Money, TwoDecimalsAfterTheYuanSign) {
  EXPECT_EQ(client::formatYuan(12345), "\u00A5123.45");
  EXPECT_EQ(client::formatYuan(0), "\u00A50.00");
  EXPECT_EQ(client::formatYuan(5), "\u00A50.05");
  EXPECT_EQ(client::formatYuan(-120), "\u00A5-1.20");
}

// Adds a settings page model to the signed-in fixture. The model works on the session declared
// here, which is how the logout tests can read the recorded steps afterwards; session and updates
// are declared before the model and so outlive it.
class SettingsPage : public settings_test::SignedIn {
 protected:
  // Builds a fresh model in place of an earlier one, so that nothing loaded or counted by the old
  // one carries over. With extraConfig the panel client first gets a new build configuration;
  // without it the configuration stays as it is.
  void make(std::optional<std::vector<std::pair<std::string, std::string>>> extraConfig = std::nullopt) {
    if (extraConfig) {
      std::vector<std::pair<std::string, std::string>> entries = {
          {"dns_api_list", ""}, {"oss_api_list", ""}, {"fallback_api", env->panel->baseUrl()}, {"ua", "UA-TEST"},
          {"api_secret", ""}, {"api_prefix", "/api/v1"}, {"api_encrypt", "false"}};
      // The extra entries follow the fixed ones. The tests here pass only website_url, which is
      // not among the fixed keys, so no key appears twice.
      for (auto& e : *extraConfig) entries.push_back(e);
      auth_test::DemoPanelClient::setBuild(*env->panelClient, entries);
    }
    model = std::make_unique<SettingsPageModel>(*env->panelClient, session, updates, auth_test::keyAsText,
                                                client::Toasts(env->toastCenter), opener.get());
    // Set after construction, so a change reported by the constructor itself would not be counted.
    model->setOnChanged([this] { ++redraws; });
  }
  // The model was given the panel client and the toast center of env, so it goes before the base
  // class tears down.
  void TearDown() override {
    model.reset();
    SignedIn::TearDown();
  }

  settings_test::RecordingSession session;
  client::UpdateChecker updates;
  std::unique_ptr<SettingsPageModel> model;
  // Adds up over the whole test; make() does not reset it.
  int redraws = 0;
};

TEST_F(SettingsPage, ShowsLoadingUntilTheAccountDataArrives) {
  start(demo::Flavour::XiaoV2Board);
  env->panel->withState([](demo::PanelState& s) { s.findAccount(demo::kDemoEmail)->balance = 12345; });
  make();
  // make() starts no visible load: until loadUserInfo has run, both texts show the loading key, no
  // hint is given and the switch cannot be tapped.
  EXPECT_EQ(model->emailText(), "common.loading");
  EXPECT_EQ(model->balanceText(), "common.loading");
  EXPECT_EQ(model->hintKey(false), std::nullopt);
  EXPECT_FALSE(model->autoRenewalTappable());

  async::blockOn(model->loadUserInfo());
  EXPECT_EQ(model->emailText(), demo::kDemoEmail);
  EXPECT_EQ(model->balanceText(), "\u00A5123.45");
  EXPECT_EQ(model->autoRenewal, false);
  EXPECT_TRUE(model->autoRenewalTappable());
  EXPECT_EQ(model->hintKey(false), std::nullopt);
  // Only that a redraw was asked for matters; the number of redraws is left open.
  EXPECT_GT(redraws, 0);
}

TEST_F(SettingsPage, ReadsTheAnswerAsThePanelSendsIt) {
  struct Case {
    const char* body;
    const char* email;
    const char* balance;
    std::optional<bool> renewal;
  };
  start();
  for (const Case& c : {
           Case{R"({"data":{"email":"a@b.c","balance":1999.9}})", "a@b.c", "\u00A519.99", false},
           Case{R"({"data":{"email":"a@b.c","balance":5,"auto_renewal":1}})", "a@b.c", "\u00A50.05", true},
           Case{R"({"data":{"email":"a@b.c","balance":5,"auto_renewal":1.7}})", "a@b.c", "\u00A50.05", true},
           Case{R"({"data":{"email":null}})", "\u2014", "\u2014", false},
           // A balance outside any account's range is a missing balance, not a broken answer.
           Case{R"({"data":{"email":"a@b.c","balance":9223372036854775807}})", "a@b.c", "\u2014", false},
           Case{R"({"data":{"email":"a@b.c","balance":-1}})", "a@b.c", "\u2014", false},
           Case{R"({"data":{"email":"a@b.c","balance":1e300}})", "a@b.c", "\u2014", false},
       }) {
    SCOPED_TRACE(c.body);
    answer("user/info", 200, c.body);
    // A new model for each body, otherwise a dash could not be told from a value kept from the
    // previous case.
    make();
    async::blockOn(model->loadUserInfo());
    EXPECT_EQ(model->emailText(), c.email);
    EXPECT_EQ(model->balanceText(), c.balance);
    EXPECT_EQ(model->autoRenewal, c.renewal);
  }
}

TEST_F(SettingsPage, AFaultyAnswerKeepsWhatWasShownAndTheHintSaysPullToReload) {
  start();
  make();
  async::blockOn(model->loadUserInfo());
  ASSERT_EQ(model->emailText(), demo::kDemoEmail);
  // A field of the wrong type rejects the whole answer: in the second body the email "x" is well
  // formed, but the balance is a string, so the email is not taken over either. The same model
  // stays in use, as the value from the first good load has to survive all four bodies.
  for (const char* body : {R"({"data":{"email":7,"balance":1}})", R"({"data":{"email":"x","balance":"12"}})",
                           R"({"data":[1,2]})", R"([])"}) {
    SCOPED_TRACE(body);
    answer("user/info", 200, body);
    async::blockOn(model->loadUserInfo());
    EXPECT_EQ(model->emailText(), demo::kDemoEmail);
    // The loading flag must fall after a faulty answer too, or the page would go on showing a load
    // that has ended.
    EXPECT_FALSE(model->loadingUser);
  }

  // Nothing ever loaded: the hint, by the offline flag.
  answer("user/info", 500, R"({"message":"down"})");
  // The old model would still show the email it loaded; only a new one has nothing to fall back
  // on.
  make();
  async::blockOn(model->loadUserInfo());
  EXPECT_EQ(model->emailText(), "\u2014");
  EXPECT_EQ(model->hintKey(false), "settings.pull_reload_account");
  EXPECT_EQ(model->hintKey(true), "network.offline_mode");
  // A failed account load speaks through the hint and the dashes, not through an error toast.
  EXPECT_TRUE(toasts(ToastKind::error).empty());
}

TEST_F(SettingsPage, TheAutoRenewalSwitchMovesOnlyWhenThePanelReportsIt) {
  start(demo::Flavour::XiaoV2Board);
  make();
  async::blockOn(model->loadUserInfo());
  ASSERT_EQ(model->autoRenewal, false);

  // A second tap while the first saves is ignored.
  model->tapAutoRenewal();
  // The flag is already up when tapAutoRenewal returns, before the panel has answered. That is
  // what lets the next tap be ignored.
  EXPECT_TRUE(model->savingAutoRenewal);
  model->tapAutoRenewal();
  while (model->savingAutoRenewal) g_main_context_iteration(nullptr, TRUE);
  // This local list of calls hides the fixture's update checker of the same name for the rest of
  // the test.
  auto updates = env->calls("user/update");
  ASSERT_EQ(updates.size(), 1u);
  // The panel is sent the number 1, not the JSON value true.
  EXPECT_EQ(updates[0].body, nlohmann::json({{"auto_renewal", 1}}));
  EXPECT_EQ(model->autoRenewal, true);

  // The panel refuses: the error toast with its message, the switch as it was.
  answer("user/update", 422, R"({"message":"refused","errors":{"auto_renewal":["not now"]}})");
  // Awaited directly instead of tapped, so the answer has been dealt with when the call returns.
  async::blockOn(model->setAutoRenewal(false));
  EXPECT_EQ(model->autoRenewal, true);
  EXPECT_FALSE(model->savingAutoRenewal);
  // The field's own message, "not now", is shown in preference to the general "refused".
  EXPECT_EQ(toasts(ToastKind::error), std::vector<std::string>{"not now"});
}

TEST_F(SettingsPage, TenTapsOnTheVersionLineUnlockTheDebugLog) {
  start();
  make();
  async::blockOn(model->loadDeviceInfo());
  // rfind with position 0 finds the text only at the very start, so this is a prefix check; the
  // version number after it is left open.
  EXPECT_EQ(model->versionLine().rfind("linux \u00B7 v", 0), 0u);
  for (int i = 0; i < 9; ++i) model->tapVersion();
  // "false" is the build switch, so the row can appear here only through the taps. Nine of them
  // neither show it nor give a toast.
  EXPECT_FALSE(model->showsDebugLogRow("false"));
  EXPECT_TRUE(toasts(ToastKind::info).empty());
  model->tapVersion();
  EXPECT_TRUE(model->showsDebugLogRow("false"));
  EXPECT_EQ(toasts(ToastKind::info), std::vector<std::string>{"settings.debug_log_unlocked"});
  for (int i = 0; i < 5; ++i) model->tapVersion();
  EXPECT_EQ(toasts(ToastKind::info).size(), 1u);
  // Fifteen taps were made, 9 + 1 + 5, but the count stops at ten, and so the toast cannot come
  // again.
  EXPECT_EQ(model->versionTapCount, 10);

  // A build that shows the row anyway still answers the tenth tap once.
  env->takeToasts();
  // A new model counts from zero, so its twelve taps pass the tenth once more.
  make();
  EXPECT_TRUE(model->showsDebugLogRow("true"));
  for (int i = 0; i < 12; ++i) model->tapVersion();
  EXPECT_EQ(toasts(ToastKind::info).size(), 1u);
}

TEST_F(SettingsPage, TheWebsiteRowOpensOnlyWebLinksAndNeverLogsThem) {
  start();
  struct Case {
    std::string websiteUrl;
    std::string panelAnswer;  // empty: not asked
    std::vector<std::string> opened;
    bool errorToast;
  };
  // The part after verify= is a marker that the log entries are searched for below.
  const std::string link = "https://panel.test/#/login?verify=secret-token";
  // A configured website address is opened without asking the panel; otherwise the panel's link is
  // opened only if it is a web link. An empty text, another scheme, a relative path or an object
  // opens nothing, and no row expects an error toast. The javascript row uses the delimiter x
  // because its text contains a parenthesis followed by a quote, which would end a plain raw
  // string early.
  const std::vector<Case> cases = {
      {"https://site.test/", "", {"https://site.test/"}, false},
      {"", R"({"data":")" + link + R"("})", {link}, false},
      {"", R"({"data":""})", {}, false},
      {"", R"x({"data":"javascript:alert(1)"})x", {}, false},
      {"", R"({"data":"file:///etc/passwd"})", {}, false},
      {"", R"({"data":"/relative/path"})", {}, false},
      {"", R"({"data":{"url":"https://x.test/"}})", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.websiteUrl + " " + c.panelAnswer);
    // Opened links, requests and toasts are gathered across calls, so each is emptied to make the
    // checks below count this row alone.
    opener->opened.clear();
    env->panel->clearJournal();
    env->takeToasts();
    if (!c.panelAnswer.empty()) answer("passport/auth/getQuickLoginUrl", 200, c.panelAnswer);
    make(std::vector<std::pair<std::string, std::string>>{{"website_url", c.websiteUrl}});
    async::blockOn(model->openWebsite());
    EXPECT_EQ(opener->opened, c.opened);
    EXPECT_EQ(env->calls("passport/auth/getQuickLoginUrl").size(), c.panelAnswer.empty() ? 0u : 1u);
    // The busy flag must be down however the attempt ended, also when no link was opened.
    EXPECT_FALSE(model->busyAction);
    EXPECT_EQ(!toasts(ToastKind::error).empty(), c.errorToast);
  }
  // Searched after the loop, when the row with the marked link has been through the model.
  for (const auto& entry : test_log::buffer().entries()) {
    EXPECT_EQ(entry.message.find("secret-token"), std::string::npos) << entry.message;
  }

  // The panel cannot be asked: its message, and the spinner goes.
  answer("passport/auth/getQuickLoginUrl", 500, R"({"message":"maintenance"})");
  make(std::vector<std::pair<std::string, std::string>>{{"website_url", ""}});
  async::blockOn(model->openWebsite());
  EXPECT_EQ(toasts(ToastKind::error), std::vector<std::string>{"maintenance"});
  EXPECT_FALSE(model->busyAction);
}

TEST_F(SettingsPage, LogoutStepsRunInOrderAndAFailureOfTheEngineIsSwallowed) {
  start();
  struct Case {
    std::string failing;
    std::vector<std::string> steps;
  };
  // A step that fails is still recorded, which is why the failing one appears in its own list.
  // Only a failed clearSystemProxy makes a later step, stopCore, drop out; supportReset and logout
  // run in every case.
  for (const Case& c : {
           Case{"", {"clearSystemProxy", "stopCore", "supportReset", "logout"}},
           // The proxy could not be cleared: the core is left running, the session still ends.
           Case{"clearSystemProxy", {"clearSystemProxy", "supportReset", "logout"}},
           Case{"stopCore", {"clearSystemProxy", "stopCore", "supportReset", "logout"}},
       }) {
    SCOPED_TRACE(c.failing);
    // The session is shared by all rounds while the model is new in each, so its record is emptied
    // here.
    session.steps.clear();
    session.failing = c.failing;
    make();
    EXPECT_NO_THROW(async::blockOn(model->handleLogout()));
    EXPECT_EQ(session.steps, c.steps);
  }
  // No request and no message.
  EXPECT_TRUE(env->calls("user/logout").empty());
  EXPECT_TRUE(toasts(ToastKind::error).empty());
  EXPECT_TRUE(toasts(ToastKind::info).empty());
  EXPECT_TRUE(toasts(ToastKind::warning).empty());
}

TEST_F(SettingsPage, ALogoutThatLeftDataOnDiskSaysSo) {
  start();
  // Unlike a failure of the two engine steps, one in the last step is reported to the user, as a
  // warning; handleLogout still does not throw.
  session.failing = "logout";
  make();
  EXPECT_NO_THROW(async::blockOn(model->handleLogout()));
  EXPECT_EQ(toasts(ToastKind::warning), std::vector<std::string>{"settings.logout_incomplete"});
}

TEST_F(SettingsPage, TheRealLogoutForgetsTheSession) {
  start();
  client::SingboxService core(env->prefs());
  // The real session takes the place of the recording one, so that the logout acts on the panel
  // client and the stored preferences.
  client::AppSettingsSession real(core, *env->panelClient);
  model = std::make_unique<SettingsPageModel>(*env->panelClient, real, updates, auth_test::keyAsText,
                                                client::Toasts(env->toastCenter), opener.get());
  async::blockOn(model->handleLogout());
  // The token has to be gone in both places: from what the client hands out and from the
  // preferences it is stored in.
  EXPECT_FALSE(async::blockOn(env->panelClient->getAuthToken()));
  EXPECT_FALSE(env->prefs().find(client::prefkeys::authToken));
}

// A separate function, because its argument is kept in the coroutine's own frame. A capturing
// lambda that is itself a coroutine would read its captures through the lambda object, which may
// be gone when it resumes.
async::Task<void> countLoad(int* loads) {
  ++*loads;
  co_return;
}

TEST_F(SettingsPage, ARefreshLoadsTheAccountAndTheRoutingModeTogether) {
  start();
  make();
  int modeLoads = 0;
  model->setClashModeLoader([&modeLoads] { return countLoad(&modeLoads); });
  // One refresh is awaited; both the mode loader and the account load must be done when it
  // returns.
  async::blockOn(model->refresh());
  EXPECT_EQ(modeLoads, 1);
  EXPECT_EQ(model->emailText(), demo::kDemoEmail);
}

}  // namespace

namespace {

// A plan paid from the balance, settled by the checkout at once or on the payment page while its
// detail page followed it: the page reads the account again, as after a top-up, instead of
// showing the balance from before the purchase until a pull.
TEST_F(SettingsPage, AnOrderThatCompletesReadsTheAccountAgain) {
  start(demo::Flavour::XiaoV2Board);
  make();
  async::blockOn(model->loadUserInfo());
  ASSERT_EQ(model->balanceText(), "\u00A550.00");
  // Changes only the panel's record. The model is not told, so a new text on the page proves that
  // it asked again.
  auto balanceBecomes = [&](int64_t fen) {
    env->panel->withState([&](demo::PanelState& s) { s.findAccount(demo::kDemoEmail)->balance = fen; });
  };

  balanceBecomes(1400);
  // The model is not passed to the checkout; it has to learn of the payment by itself.
  async::blockOn(client::settleCheckout(*env->panelClient, {client::CheckoutAnswer::Kind::paid, ""}, auth_test::keyAsText,
                                           env->toasts(), opener.get()));
  // The reload runs on its own after the checkout returns, so the loop is pumped until the text
  // changes; on a timeout the text shown is printed.
  EXPECT_TRUE(async::pumpUntil([&] { return model->balanceText() == "\u00A514.00"; })) << model->balanceText();

  std::string tradeNo;
  env->panel->withState([&](demo::PanelState& s) {
    demo::Order o;
    // The number is kept outside the lambda as well: the detail page and markOrderPaid both need
    // it later.
    o.tradeNo = tradeNo = s.newTradeNo();
    o.accountId = s.findAccount(demo::kDemoEmail)->id;
    o.planId = 1;
    o.period = "month_price";
    o.totalAmount = 1500;
    s.addOrder(o);
  });
  client::OrderDetailModel detail(*env->panelClient, auth_test::keyAsText, env->toasts(), tradeNo, nullptr, nullptr, opener.get());
  async::blockOn(detail.load());
  // The order must still be open here, or there would be no completion for the page to react to.
  ASSERT_TRUE(detail.isPending());
  // The balance is set by hand and does not follow from the order's 1500; it only has to differ
  // from the 14.00 shown.
  balanceBecomes(900);
  env->panel->markOrderPaid(tradeNo);
  // Virtual time, so the detail page gets to ask about the order again without a real wait of five
  // seconds.
  env->clock->advance(std::chrono::seconds(5));
  EXPECT_TRUE(async::pumpUntil([&] { return model->balanceText() == "\u00A59.00"; })) << model->balanceText();
  EXPECT_FALSE(detail.isPending());
}

}  // namespace
