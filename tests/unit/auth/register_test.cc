/*
 * Takes the registration view model through its checks, the sending of email codes, the
 * registration and the sign-in that follows, all against a demo panel. The rules in force come
 * from the site configuration, which tests change with setSite() before they build the model anew.
 * Two counters tell the outcomes apart: the dashboard opens after a full sign-in, and the screen
 * merely closes when only the registration worked. Time moves only when a test advances the
 * virtual clock, which makes the cooldown exact.
 */
#include <gtest/gtest.h>

#include "client/controllers/register_view_model.h"
#include "demo_panel_client.h"
#include "platform/async/run.h"

namespace {

using auth_test::DemoPanelClient;
using client::RegisterForm;
using nlohmann::json;

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    env = std::make_unique<DemoPanelClient>();
    env->takeToasts();
    makeModel();
  }
  void TearDown() override {
    model.reset();
    env->takeToasts();
    env.reset();
  }
  // Tests call this again after setSite(), so that the model is built with the new values in
  // place. The old model goes before the new one is made.
  void makeModel() {
    model.reset();
    model = std::make_unique<client::RegisterViewModel>(
        *env->panelClient, auth_test::keyAsText, env->toasts(),
        client::RegisterViewModel::Actions{[this] { ++dashboards; }, [this] { ++closes; }});
  }
  void submit(RegisterForm form) { async::blockOn(model->handleRegister(std::move(form))); }
  std::string lastToast(client::ToastKind kind) {
    auto all = env->toastsOf(kind);
    return all.empty() ? "" : all.back();
  }
  std::string inviteCode() {
    std::string code;
    // Copies the code out while the panel's state is lent to the callback; at(0) throws if the
    // panel has no invite code.
    env->panel->withState([&](demo::PanelState& s) { code = s.inviteCodes.at(0).code; });
    return code;
  }

  std::unique_ptr<DemoPanelClient> env;
  std::unique_ptr<client::RegisterViewModel> model;
  int dashboards = 0;
  int closes = 0;
};

TEST_F(Registration, OpenSiteRegistersAndSignsIn) {
  // The fields are address, email code, password, its repetition and invite code. Here the address
  // has blanks to trim and the invite code is blanks only, which counts as none.
  submit({" new@example.com ", "", "secret-pass ", "secret-pass ", "  "});
  EXPECT_EQ(dashboards, 1);
  EXPECT_EQ(closes, 0);
  auto sent = env->calls("passport/auth/register");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body["email"], "new@example.com");
  // Neither a code nor an empty invite code is sent.
  EXPECT_FALSE(sent[0].body.contains("email_code"));
  EXPECT_FALSE(sent[0].body.contains("invite_code"));
  // Signed in with the same credentials: the trailing blank of the password is part of it.
  auto login = env->calls("passport/auth/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].body["email"], "new@example.com");
  EXPECT_TRUE(async::blockOn(env->panelClient->getAuthToken()));
  bool stored = false;
  // Looks at the account in the panel itself, since the password must arrive with its trailing
  // blank.
  env->panel->withState([&](demo::PanelState& s) { stored = s.findAccount("new@example.com")->password == "secret-pass "; });
  EXPECT_TRUE(stored);
}

TEST_F(Registration, CodeForcedInviteAndDomainList) {
  // Turns on the email code and the invite code, and limits addresses to two domains.
  env->setSite(1, 1, json::array({"example.org", "demo.test"}));
  makeModel();
  EXPECT_TRUE(model->emailVerifyRequired());
  EXPECT_TRUE(model->_isInviteForced());
  EXPECT_EQ(model->_emailSuffixes(), (std::vector<std::string>{"example.org", "demo.test"}));
  // The first domain until the user picks another.
  EXPECT_EQ(model->_buildEmail(" alice "), "alice@example.org");
  // With a domain list the typed text is taken whole as the part before the domain, even if it
  // contains an @.
  EXPECT_EQ(model->_buildEmail("a@b"), "a@b@example.org");
  model->chooseSuffix("demo.test");
  EXPECT_EQ(model->_buildEmail("alice"), "alice@demo.test");

  // Only the name is passed; the chosen domain is added before the request goes out.
  async::blockOn(model->_sendCode(" alice "));
  EXPECT_EQ(lastToast(client::ToastKind::success), "auth.code_sent");
  EXPECT_EQ(model->cooldown.secondsLeft.value(), 60);
  auto code = env->panel->lastEmailCode("alice@demo.test");
  ASSERT_TRUE(code);
  EXPECT_EQ(env->calls("passport/comm/sendEmailVerify").at(0).body["email"], "alice@demo.test");

  // The code and the invite code are trimmed, so the panel must receive them without the blanks
  // put around them here.
  submit({"alice", " " + *code + " ", "password-1", "password-1", " " + inviteCode() + " "});
  EXPECT_EQ(dashboards, 1);
  auto sent = env->calls("passport/auth/register").at(0).body;
  EXPECT_EQ(sent["email"], "alice@demo.test");
  EXPECT_EQ(sent["email_code"], *code);
  EXPECT_EQ(sent["invite_code"], inviteCode());
}

TEST_F(Registration, ChecksInOrderAndSendsNothingOnAFailedCheck) {
  // Both codes are required but there is no domain list, so the rows below carry full addresses.
  env->setSite(1, 1, 0);
  makeModel();
  // Each row breaks one rule and keeps the other fields valid, so the toast names the check that
  // stopped it.
  const std::pair<RegisterForm, const char*> cases[] = {
      {{" ", "1", "p", "p", "X"}, "auth.fill_all_fields"},
      {{"a@b.c", "1", "", "", "X"}, "auth.fill_all_fields"},
      {{"a@b.c", " ", "p", "p", "X"}, "auth.code_hint"},
      {{"a@b.c", "1", "p", "p ", "X"}, "auth.password_mismatch"},
      {{"a@b.c", "1", "p", "p", "  "}, "auth.invite_code_required"},
  };
  for (const auto& [form, key] : cases) {
    submit(form);
    EXPECT_EQ(lastToast(client::ToastKind::error), key);
    env->takeToasts();
  }
  EXPECT_TRUE(env->calls("passport/auth/register").empty());
  EXPECT_FALSE(model->loading.value());
}

TEST_F(Registration, OnlyTheNumberOneSwitchesOn) {
  // Null, 0, the text "1", true and 2 must all leave the switches off.
  const json values[] = {json(), json(0), json("1"), json(true), json(2)};
  for (const auto& value : values) {
    env->setSite(value, value, json::array());
    makeModel();
    EXPECT_FALSE(model->emailVerifyRequired()) << value.dump();
    EXPECT_FALSE(model->_isInviteForced()) << value.dump();
    EXPECT_TRUE(model->_emailSuffixes().empty());
  }
  // 1.0 still counts as the number one, while a domain given as plain text instead of a list gives
  // no domains.
  env->setSite(1.0, 1, "example.org");
  makeModel();
  EXPECT_TRUE(model->emailVerifyRequired());
  EXPECT_TRUE(model->_emailSuffixes().empty());
}

TEST_F(Registration, APanelRefusalShowsItsMessageAndAllowsARetry) {
  // This account already exists, so the form passes the client's checks and the refusal comes from
  // the panel.
  submit({"demo@example.com", "", "password-1", "password-1", ""});
  EXPECT_EQ(lastToast(client::ToastKind::error), "邮箱已在系统中存在");
  EXPECT_FALSE(model->loading.value());
  // Both counters only go up, so a sum of 0 means that neither callback ran.
  EXPECT_EQ(dashboards + closes, 0);
}

TEST_F(Registration, AFailedSignInAfterwardsIsStillASuccess) {
  // Only the sign-in fails; the registration before it goes through.
  env->panel->setFault("passport/auth/login", demo::Fault::withStatus(500, R"({"message":"busy"})"));
  submit({"later@example.com", "", "password-1", "password-1", ""});
  EXPECT_EQ(dashboards, 0);
  // The account exists by now, so the screen closes with a success message instead of reporting
  // the failed sign-in.
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(lastToast(client::ToastKind::success), "auth.register_success");
  EXPECT_TRUE(model->loading.value());
}

TEST_F(Registration, SendingACodeNeedsAnAddress) {
  async::blockOn(model->_sendCode("  "));
  EXPECT_EQ(lastToast(client::ToastKind::error), "auth.email_first");
  EXPECT_TRUE(env->calls("passport/comm/sendEmailVerify").empty());
  // The body is not JSON and holds no message to show, so the client's own text is expected.
  env->panel->setFault("passport/comm/sendEmailVerify", demo::Fault::withStatus(500, "<html>"));
  async::blockOn(model->_sendCode("x@example.com"));
  EXPECT_EQ(lastToast(client::ToastKind::error), "auth.send_code_failed");
  // A failed send must not start the cooldown, or the user would have to wait before trying again.
  EXPECT_EQ(model->cooldown.secondsLeft.value(), 0);
}

TEST_F(Registration, TheCooldownCountsDownOnePerSecondAndStopsWithTheScreen) {
  std::vector<int> shown;
  // Records every value the countdown takes, in order. The listener lasts as long as `watch`.
  auto watch = model->cooldown.secondsLeft.listen([&](int s) { shown.push_back(s); });
  async::blockOn(model->_sendCode("x@example.com"));
  ASSERT_EQ(shown, std::vector<int>{60});
  env->clock->advance(std::chrono::milliseconds(999));
  EXPECT_EQ(model->cooldown.secondsLeft.value(), 60);
  // Together with the 999 ms before, this makes 59 seconds, which leaves 60 - 59 = 1.
  env->clock->advance(std::chrono::seconds(58) + std::chrono::milliseconds(1));
  EXPECT_EQ(model->cooldown.secondsLeft.value(), 1);
  // Goes well past the end, to show that the countdown stops at 0 and does not turn negative.
  env->clock->advance(std::chrono::seconds(5));
  EXPECT_EQ(model->cooldown.secondsLeft.value(), 0);
  EXPECT_FALSE(model->cooldown.running());
  // From 60 down to 0 there are 61 values, so the long advance above must not skip any second.
  ASSERT_EQ(shown.size(), 61u);
  for (int i = 0; i <= 60; ++i) EXPECT_EQ(shown[i], 60 - i);

  // A new code starts over; leaving the screen stops the timer.
  async::blockOn(model->_sendCode("x@example.com"));
  env->clock->advance(std::chrono::seconds(10));
  EXPECT_EQ(model->cooldown.secondsLeft.value(), 50);
  // Compared with the count after the model is gone, so that other timers on the clock do not
  // matter: exactly one, the cooldown's, must disappear.
  const auto timers = env->clock->pendingTimers();
  // The listener hangs on a value inside the model, so it is let go first.
  watch.reset();
  model.reset();
  EXPECT_EQ(env->clock->pendingTimers(), timers - 1);
}

}  // namespace
