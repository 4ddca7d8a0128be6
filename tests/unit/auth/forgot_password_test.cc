/*
 * Runs the password-reset view model against a demo panel and checks what the user sees and what
 * the panel receives. The fixture builds a fresh panel and model for each test, and submit()
 * blocks until the reset has finished. Results are then read from the toasts, the panel's journal
 * and a counter of the close callback.
 */
#include <gtest/gtest.h>

#include "client/controllers/forgot_password_view_model.h"
#include "client/controllers/panel_auth.h"
#include "demo_panel_client.h"
#include "platform/async/run.h"

namespace {

using auth_test::DemoPanelClient;
using client::ResetForm;

class PasswordReset : public ::testing::Test {
 protected:
  void SetUp() override {
    env = std::make_unique<DemoPanelClient>();
    // Clears toasts left from the setup, so that lastToast() sees only those of the test.
    env->takeToasts();
    model = std::make_unique<client::ForgotPasswordViewModel>(*env->panelClient, auth_test::keyAsText,
                                                              env->toasts(), [this] { ++closes; });
  }
  void TearDown() override {
    // The model works on the panel client and toast center that `env` owns, so it has to go first.
    model.reset();
    env->takeToasts();
    env.reset();
  }
  void submit(ResetForm form) { async::blockOn(model->_handleReset(std::move(form))); }
  std::string lastToast(client::ToastKind kind) {
    auto all = env->toastsOf(kind);
    return all.empty() ? "" : all.back();
  }

  std::unique_ptr<DemoPanelClient> env;
  std::unique_ptr<client::ForgotPasswordViewModel> model;
  int closes = 0;
};

TEST_F(PasswordReset, ACodeAndANewPasswordThenSignInWithIt) {
  async::blockOn(model->_sendCode(" demo@example.com "));
  EXPECT_EQ(lastToast(client::ToastKind::success), "auth.code_sent");
  EXPECT_EQ(model->cooldown.secondsLeft.value(), 60);
  auto code = env->panel->lastEmailCode(demo::kDemoEmail);
  ASSERT_TRUE(code);

  // Blanks around the address and the code are dropped before sending, but those around the
  // password are kept.
  submit({" demo@example.com", "  " + *code + " ", " new password ", " new password "});
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(model->loading.value());
  EXPECT_EQ(lastToast(client::ToastKind::success), "auth.password_reset_ok");
  auto sent = env->calls("passport/auth/forget").at(0).body;
  EXPECT_EQ(sent["email"], demo::kDemoEmail);
  EXPECT_EQ(sent["email_code"], *code);
  // The new password is the one typed, blanks and all.
  EXPECT_NO_THROW(async::blockOn(client::signIn(*env->panelClient, demo::kDemoEmail, " new password ")));
  // The trimmed password must be refused, or the panel would have stored something other than what
  // was typed.
  EXPECT_THROW(async::blockOn(client::signIn(*env->panelClient, demo::kDemoEmail, "new password")), http::Error);
}

TEST_F(PasswordReset, ChecksBeforeSending) {
  const std::pair<ResetForm, const char*> cases[] = {
      {{"", "1", "p", "p"}, "auth.fill_all_fields"},
      {{"a@b.c", "  ", "p", "p"}, "auth.fill_all_fields"},
      {{"a@b.c", "1", "", ""}, "auth.fill_all_fields"},
      // Compared as typed: a trailing blank is a mismatch.
      {{"a@b.c", "1", "pass", "pass "}, "auth.password_mismatch"},
  };
  for (const auto& [form, key] : cases) {
    // Each row fails a check in the client, so the toast is a text key rather than a message from
    // the panel.
    submit(form);
    EXPECT_EQ(lastToast(client::ToastKind::error), key);
    env->takeToasts();
  }
  // Not even a route search went out.
  EXPECT_TRUE(env->routes().empty());
}

TEST_F(PasswordReset, AWrongCodeShowsThePanelsMessageAndKeepsTheScreen) {
  submit({demo::kDemoEmail, "000000", "new-password", "new-password"});
  EXPECT_EQ(lastToast(client::ToastKind::error), "邮箱验证码有误");
  EXPECT_FALSE(model->loading.value());
  // A refusal leaves the screen open and no longer busy, so the user can correct the code.
  EXPECT_EQ(closes, 0);
}

}  // namespace
