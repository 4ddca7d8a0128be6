/*
 * Signs in through the login view model against a demo panel, from the search for a route to the
 * stored token and the opened dashboard. The fixture's signIn() blocks until the attempt is over,
 * while tests of overlapping or abandoned attempts call submit() and hold the panel's answer back.
 * Outcomes are read from the panel's journal, the toasts, the client's state and a counter of
 * opened dashboards. The last test checks on its own how a token is picked from the answer's data.
 */
#include <gtest/gtest.h>

#include "client/controllers/login_view_model.h"
#include "client/controllers/panel_auth.h"
#include "client/services/pref_keys.h"
#include "demo_panel_client.h"
#include "platform/async/run.h"

namespace {

using auth_test::DemoPanelClient;
using auth_test::kPassword;

// Each test gets its own panel, client and model. `dashboards` counts how often the model asked
// for the dashboard, so a double sign-in shows as 2.
class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    env = std::make_unique<DemoPanelClient>();
    env->takeToasts();
    model = std::make_unique<client::LoginViewModel>(*env->panelClient, auth_test::keyAsText, env->toasts(), [this] { ++dashboards; });
  }
  void TearDown() override {
    // The model refers to the client and the toasts inside `env`, so it is destroyed before them.
    model.reset();
    env->takeToasts();
    env.reset();
  }
  void signIn(std::string email, std::string password) {
    async::blockOn(model->handleLogin(std::move(email), std::move(password)));
  }
  std::string errorToast() {
    auto errors = env->toastsOf(client::ToastKind::error);
    return errors.empty() ? "" : errors.back();
  }

  std::unique_ptr<DemoPanelClient> env;
  std::unique_ptr<client::LoginViewModel> model;
  int dashboards = 0;
};

TEST_F(SignIn, SearchesARouteFirstThenStoresTheTokenAndOpensTheDashboard) {
  // Without an active route the sign-in has to find one first, which is why the journal starts
  // with the site configuration request.
  ASSERT_FALSE(env->panelClient->state().activeApiBase);
  signIn("  demo@example.com \t", kPassword);

  EXPECT_EQ(dashboards, 1);
  // The screen is replaced: it stays busy.
  EXPECT_TRUE(model->loading.value());
  auto routes = env->routes();
  // Only the first and the last request are fixed; what the client asks in between is left open.
  ASSERT_GE(routes.size(), 2u);
  EXPECT_EQ(routes.front(), "guest/comm/config");
  EXPECT_EQ(routes.back(), "passport/auth/login");
  auto login = env->calls("passport/auth/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].body["email"], "demo@example.com");

  auto token = async::blockOn(env->panelClient->getAuthToken());
  ASSERT_TRUE(token);
  EXPECT_EQ(env->panelClient->state().currentAuthToken, token);
  // The token has to be in the preferences as well as in the client's state.
  EXPECT_TRUE(env->prefs().find(client::prefkeys::authToken));
  // The stored token is a session the panel knows.
  EXPECT_TRUE(demo::PanelState::sessionIdFromToken(*token));
  EXPECT_EQ(errorToast(), "");
}

// A second client alive, offline and without a route: the screen searches, signs in and keeps
// the token in the client it was handed.
TEST_F(SignIn, TheScreenSignsInThroughTheClientItWasHandedWhileANewerOneIsAlive) {
  // Shares the preferences with the first client but has its own state, so a token or route that
  // ended up in the wrong client would show here.
  client::PanelClient newer(env->prefs());
  newer.state().offlineMode = true;
  signIn("demo@example.com", kPassword);
  EXPECT_EQ(dashboards, 1);
  EXPECT_EQ(errorToast(), "");
  EXPECT_TRUE(env->panelClient->state().activeApiBase);
  EXPECT_TRUE(env->panelClient->state().currentAuthToken);
  EXPECT_FALSE(newer.state().currentAuthToken);
  EXPECT_FALSE(newer.state().activeApiBase);
}

TEST_F(SignIn, WithAnActiveRouteAndOnlineNoSearchRuns) {
  ASSERT_TRUE(async::blockOn(env->panelClient->initApi()));
  // Drops the requests of initApi(), so that the journal holds only what the sign-in itself sends.
  env->panel->clearJournal();
  signIn("demo@example.com", kPassword);
  EXPECT_EQ(env->routes(), std::vector<std::string>{"passport/auth/login"});
  EXPECT_EQ(dashboards, 1);
}

TEST_F(SignIn, PasswordsAreSentAsTyped) {
  // The account's password has blanks around it: only the untrimmed text signs in.
  env->panel->withState([](demo::PanelState& s) { s.findAccount(demo::kDemoEmail)->password = " pa ss "; });
  // The same text without its outer blanks must fail; if the client trimmed passwords, the second
  // attempt would fail too.
  signIn("demo@example.com", "pa ss");
  EXPECT_EQ(dashboards, 0);
  EXPECT_EQ(errorToast(), "邮箱或密码错误");
  signIn("demo@example.com", " pa ss ");
  EXPECT_EQ(dashboards, 1);
}

TEST_F(SignIn, AWrongPasswordShowsThePanelsMessageAndAllowsARetry) {
  signIn("demo@example.com", "wrong-password");
  EXPECT_EQ(dashboards, 0);
  // Unlike after a success, the screen is free again.
  EXPECT_FALSE(model->loading.value());
  EXPECT_EQ(errorToast(), "邮箱或密码错误");
  EXPECT_FALSE(async::blockOn(env->panelClient->getAuthToken()));
}

TEST_F(SignIn, EmptyFieldsSendNothing) {
  // An address of blanks only counts as empty, while a password is missing only when nothing was
  // typed.
  const std::pair<const char*, const char*> cases[] = {{"", kPassword}, {"   ", kPassword}, {"demo@example.com", ""}};
  for (const auto& [email, password] : cases) {
    signIn(email, password);
    EXPECT_EQ(errorToast(), "auth.enter_email_password") << email << "/" << password;
    env->takeToasts();
  }
  EXPECT_TRUE(env->routes().empty());
  EXPECT_FALSE(model->loading.value());
}

TEST_F(SignIn, ASecondSubmitWhileOneRunsSendsOnce) {
  demo::Fault holdFirst = demo::Fault::held();
  // Only the first login request is held. A second one would be answered at once and appear in the
  // journal.
  holdFirst.times = 1;
  env->panel->setFault("passport/auth/login", holdFirst);
  model->submit("demo@example.com", kPassword);
  // The screen is busy as soon as submit() returns, before the panel has seen the request, and
  // this is what turns the second submit away.
  EXPECT_TRUE(model->loading.value());
  model->submit("demo@example.com", kPassword);
  ASSERT_TRUE(async::pumpUntil([&] { return env->panel->heldRequests("passport/auth/login") == 1; }));
  env->panel->releaseHeld();
  // A third attempt while the first is ending. The screen stays busy after a success, so this one
  // sends nothing whether or not the first answer has arrived.
  async::blockOn(model->handleLogin("demo@example.com", kPassword));
  ASSERT_TRUE(async::pumpUntil([&] { return dashboards > 0; }));
  // A second request, had one gone out, is in the panel's journal by now.
  env->roundTrip();
  EXPECT_EQ(env->calls("passport/auth/login").size(), 1u);
  EXPECT_EQ(dashboards, 1);
}

// The sign-in screen went while the panel had not answered: nothing reports a failure to a user
// who left, nor opens the dashboard.
TEST_F(SignIn, LeavingWhileThePanelHoldsTheAnswerShowsNoFailure) {
  // With a route already found, the login is the next request the model makes, and it is the one
  // held.
  ASSERT_TRUE(async::blockOn(env->panelClient->initApi()));
  demo::Fault hold = demo::Fault::held();
  hold.times = 1;
  env->panel->setFault("passport/auth/login", hold);
  model->submit("demo@example.com", kPassword);
  ASSERT_TRUE(async::pumpUntil([&] { return env->panel->heldRequests("passport/auth/login") == 1; }));
  // Cancels the work of the screen while its request is still waiting at the panel.
  model->scope().cancel();
  // The cancelled work must have ended before the answer is released, or the answer could still
  // reach it.
  ASSERT_TRUE(async::pumpUntil([&] { return model->scope().pending() == 0; }));
  env->panel->releaseHeld();
  env->roundTrip();
  EXPECT_EQ(errorToast(), "");
  EXPECT_EQ(dashboards, 0);
}

TEST_F(SignIn, NoRouteAnsweringShowsServerUnreachable) {
  // The demo panel keeps running but is no longer a candidate, so its journal must show no login.
  DemoPanelClient::configure(*env->panelClient, "http://127.0.0.1:9");
  signIn("demo@example.com", kPassword);
  EXPECT_EQ(errorToast(), "app.server_unreachable");
  EXPECT_FALSE(model->loading.value());
  EXPECT_TRUE(env->calls("passport/auth/login").empty());
}

TEST_F(SignIn, AnAnswerWithoutATokenFailsAndStartsANewRouteSearch) {
  ASSERT_TRUE(async::blockOn(env->panelClient->initApi()));
  // The status says success, but an empty auth_data is no token, so the sign-in has to count as
  // failed.
  env->panel->setFault("passport/auth/login", demo::Fault::withStatus(200, R"({"data":{"auth_data":""}})"));
  // Clears away the first route search; the one configuration request awaited below then belongs
  // to the new search.
  env->panel->clearJournal();
  signIn("demo@example.com", kPassword);
  EXPECT_EQ(dashboards, 0);
  EXPECT_FALSE(model->loading.value());
  EXPECT_EQ(errorToast(), "app.server_unreachable");
  // The new search may still be under way when the sign-in returns, so the loop is run until its
  // request shows up.
  ASSERT_TRUE(async::pumpUntil([&] { return env->calls("guest/comm/config").size() == 1; }));
  EXPECT_FALSE(async::blockOn(env->panelClient->getAuthToken()));
}

TEST(LoginToken, AuthDataFirstThenToken) {
  using nlohmann::json;
  // An empty optional on the left stands for an answer without data; on the right it means that
  // the call must throw.
  const std::pair<std::optional<json>, std::optional<std::string>> cases[] = {
      {json{{"auth_data", "A"}, {"token", "T"}}, "A"},
      {json{{"auth_data", nullptr}, {"token", "T"}}, "T"},
      {json{{"token", "T"}}, "T"},
      // An empty auth_data is a failure even with a token beside it.
      {json{{"auth_data", ""}, {"token", "T"}}, std::nullopt},
      {json{{"auth_data", 12}}, std::nullopt},
      {json{{"token", ""}}, std::nullopt},
      {json::object(), std::nullopt},
      {json::array({"A"}), std::nullopt},
      {json("A"), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [data, token] : cases) {
    const std::string shown = data ? data->dump() : "(none)";
    if (token) {
      EXPECT_EQ(client::loginTokenFrom(data), *token) << shown;
    } else {
      EXPECT_THROW(client::loginTokenFrom(data), std::runtime_error) << shown;
    }
  }
  // The cases above already show that an empty object throws, so only the wording of the error is
  // checked here.
  try {
    client::loginTokenFrom(nlohmann::json::object());
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "服务端未返回有效的 auth_data");
  }
}

}  // namespace
