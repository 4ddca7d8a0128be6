/*
 * Runs registration and password reset through the real window against the demo panel, from the
 * sign-in screen to the dashboard or back. Each test sets the site's switches before openSignIn()
 * if it needs them, fills fields by widget name, and then checks both the screen and the requests
 * the panel recorded. Codes are read from the panel's own state in place of a mailbox, and the
 * resend cooldown runs on the virtual clock.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "auth_window.h"
#include "support/gui/real_input.h"
#include "platform/async/run.h"

namespace register_test {

using namespace std::chrono_literals;

namespace {

using auth_gui::AuthWindow;
using auth_gui::tr;
using client::ToastKind;

class RegisterAndReset : public AuthWindow {
 protected:
  Gtk::Button& sendButton() { return find<Gtk::Button>("send-code"); }
  // Copies the panel's first invite code out from inside withState; at(0) throws if the panel has
  // none.
  std::string inviteCode() {
    std::string code;
    env->panel->withState([&](demo::PanelState& s) { code = s.inviteCodes.at(0).code; });
    return code;
  }
};

// Without a pointer: Tab reaches the domain chip and every password field's eye, Enter opens
// the domain picker, and Escape leaves registration and password reset for the sign-in screen.
TEST_F(RegisterAndReset, TheKeyboardReachesTheDomainChipAndTheEyesAndEscapeGoesBack) {
  env->setSite(1, 0, nlohmann::json::array({"example.org", "demo.test"}));
  openSignIn();
  click("register-link");
  ASSERT_TRUE(waitForTop("register"));
  // The sign-in screen takes no keys once the page has slid over it.
  ASSERT_TRUE(async::pumpUntil([&] { return !navigator->widget().get_transition_running(); }));
  ui_testing::layout(*window);
  // With no widget focused, the walk does not depend on which field the page focused when it
  // opened.
  window->unset_focus();
  std::vector<std::string> stops;
  // Walks one round of Tab stops by widget name and ends when the first name comes up again: a, b,
  // c, a gives a, b, c. The limit of 30 ends the walk if the focus never returns there.
  for (int i = 0; i < 30; ++i) {
    real_input::pressKey(*window, GDK_KEY_Tab);
    Gtk::Widget* focus = window->get_focus();
    if (!focus) continue;
    if (!stops.empty() && focus->get_name() == stops.front()) break;
    stops.push_back(focus->get_name());
  }
  // The whole round goes into the failure message, so that a missing stop can be judged against
  // those that were reached.
  std::string round;
  for (const auto& s : stops) round += " " + s;
  for (const char* stop : {"suffix-chip", "password-eye"}) {
    EXPECT_NE(std::find(stops.begin(), stops.end(), stop), stops.end()) << stop << " is no Tab stop:" << round;
  }
  find("suffix-chip").grab_focus();
  real_input::pressKey(*window, GDK_KEY_Return);
  ASSERT_TRUE(async::pumpUntil([&] { return host->openSheets() == 1; }));
  // The first Escape closes the picker and must leave the page alone; the second one, with no
  // sheet open, leaves registration.
  real_input::pressKey(*window, GDK_KEY_Escape);
  ASSERT_TRUE(async::pumpUntil([&] { return host->openSheets() == 0; }));
  EXPECT_EQ(navigator->top()->name(), "register");
  real_input::pressKey(*window, GDK_KEY_Escape);
  ASSERT_TRUE(waitForTop("login"));
  click("forgot-link");
  ASSERT_TRUE(waitForTop("forgot-password"));
  // Left alone belongs to moving the caret and must not leave the page; with Alt (GDK_MOD1_MASK)
  // it goes back.
  real_input::pressKey(*window, GDK_KEY_Left);
  EXPECT_EQ(navigator->top()->name(), "forgot-password");
  real_input::pressKey(*window, GDK_KEY_Left, GDK_MOD1_MASK);
  ASSERT_TRUE(waitForTop("login"));
}

TEST_F(RegisterAndReset, RegistrationWithACodeAForcedInviteAndADomainList) {
  env->setSite(1, 1, nlohmann::json::array({"example.org", "demo.test"}));
  openSignIn();
  click("register-link");
  ASSERT_TRUE(waitForTop("register"));
  ui_testing::layout(*window);
  EXPECT_EQ(entry("email").get_placeholder_text(), tr("auth.username_hint"));
  EXPECT_EQ(entry("invite-code").get_placeholder_text(), tr("auth.invite_code_required"));
  // This reference is used again after the picker has closed, so the page has to change this
  // label's text in place and not build a new label.
  auto& suffix = find<Gtk::Label>("suffix-label");
  EXPECT_EQ(suffix.get_text(), "@example.org");

  // The domain picker marks the domain in use; a tap picks another.
  click("suffix-chip");
  ASSERT_TRUE(async::pumpUntil([&] { return host->openSheets() == 1; }));
  advance(300ms);
  EXPECT_TRUE(ui_testing::exists(*window, "suffix-check-0"));
  EXPECT_FALSE(ui_testing::exists(*window, "suffix-check-1"));
  click("suffix-row-1");
  ASSERT_TRUE(async::pumpUntil([&] { return suffix.get_text() == "@demo.test"; }));
  advance(300ms);
  EXPECT_EQ(host->openSheets(), 0u);

  // The code, then the 60 s cooldown on the button, which keeps its width (the code field beside
  // it jumped by some 40 px).
  type("email", "alice");
  // Measured while the button still shows its long text, to compare with the width under "60s".
  const int width = sendButton().get_allocated_width();
  real_input::click(sendButton());
  ASSERT_TRUE(async::pumpUntil([&] { return sendButton().get_label() == "60s"; }));
  EXPECT_FALSE(sendButton().is_sensitive());
  ui_testing::layout(*window);
  EXPECT_EQ(sendButton().get_allocated_width(), width);
  EXPECT_TRUE(waitForToast(ToastKind::success, tr("auth.code_sent")));
  // A click during the cooldown: it must neither restart the countdown nor send a request. The
  // label then goes from 60s to 59s after 1s, to 1s after 58s more, and back to the send text
  // after the 60th second.
  real_input::click(sendButton());
  clock->advance(1s);
  EXPECT_EQ(sendButton().get_label(), "59s");
  clock->advance(58s);
  EXPECT_EQ(sendButton().get_label(), "1s");
  EXPECT_FALSE(sendButton().is_sensitive());
  clock->advance(1s);
  EXPECT_EQ(sendButton().get_label(), tr("auth.send_code"));
  EXPECT_TRUE(sendButton().is_sensitive());
  // Only one code was asked for: the disabled button did nothing.
  EXPECT_EQ(env->calls("passport/comm/sendEmailVerify").size(), 1u);
  // The panel files the code under the full address, so finding it here shows that "alice" was
  // joined with the picked domain and not with the first one.
  auto code = env->panel->lastEmailCode("alice@demo.test");
  ASSERT_TRUE(code);

  type("code", *code);
  type("password", "password-1");
  type("confirm-password", "password-1");
  type("invite-code", inviteCode());
  // Enter in the invite field submits the form, without the button.
  real_input::pressKey(entry("invite-code"), GDK_KEY_Return);
  ASSERT_TRUE(waitForTop("dashboard"));
  // Signed in: the dashboard is the only screen.
  EXPECT_EQ(navigator->depth(), 1u);
  // What the panel received: the joined address, and both codes as typed.
  auto sent = env->calls("passport/auth/register").at(0).body;
  EXPECT_EQ(sent["email"], "alice@demo.test");
  EXPECT_EQ(sent["email_code"], *code);
  EXPECT_EQ(sent["invite_code"], inviteCode());
  EXPECT_TRUE(async::blockOn(env->panelClient->getAuthToken()));
}

// No setSite() here: with the panel's default switches the code row and the domain chip are
// absent, and the invite field has its other hint.
TEST_F(RegisterAndReset, AnOpenSiteAsksForNoCodeAndBackReturnsToSignIn) {
  openSignIn();
  click("register-link");
  ASSERT_TRUE(waitForTop("register"));
  EXPECT_FALSE(ui_testing::exists(*window, "send-code"));
  EXPECT_FALSE(ui_testing::exists(*window, "suffix-chip"));
  EXPECT_EQ(entry("invite-code").get_placeholder_text(), tr("auth.invite_code"));
  click("auth-back");
  ASSERT_TRUE(waitForTop("login"));
}

TEST_F(RegisterAndReset, PasswordResetThenSignInWithTheNewPassword) {
  openSignIn();
  click("forgot-link");
  ASSERT_TRUE(waitForTop("forgot-password"));
  type("email", demo::kDemoEmail);
  real_input::click(sendButton());
  ASSERT_TRUE(async::pumpUntil([&] { return env->panel->lastEmailCode(demo::kDemoEmail).has_value(); }));
  ASSERT_TRUE(async::pumpUntil([&] { return sendButton().get_label() == "60s"; }));
  // Spaces around the code, as a paste may bring them, must not make the reset fail.
  type("code", " " + *env->panel->lastEmailCode(demo::kDemoEmail) + " ");
  type("password", "brand-new-1");
  // The trailing space makes the two passwords differ: passwords are compared as typed. The
  // mismatch is caught before a request goes out, so the panel has no call to
  // passport/auth/forget.
  type("confirm-password", "brand-new-1 ");
  real_input::pressKey(entry("confirm-password"), GDK_KEY_Return);
  EXPECT_TRUE(waitForToast(ToastKind::error, tr("auth.password_mismatch")));
  EXPECT_TRUE(env->calls("passport/auth/forget").empty());

  // Only the confirmation is put right. The reset then succeeds with the email, code and password
  // typed before, so the error must have left those fields filled.
  real_input::replaceText(entry("confirm-password"), "brand-new-1");
  real_input::pressKey(entry("confirm-password"), GDK_KEY_Return);
  ASSERT_TRUE(waitForTop("login"));
  EXPECT_TRUE(waitForToast(ToastKind::success, tr("auth.password_reset_ok")));

  // Signing in with the new password shows that the panel really changed it, beyond the success
  // toast.
  type("email", demo::kDemoEmail);
  type("password", "brand-new-1");
  click("auth-submit");
  ASSERT_TRUE(waitForTop("dashboard"));
}

}  // namespace

}  // namespace register_test
