/*
 * Signs in through the real window against the demo panel and follows the result from the typed
 * fields to the recorded requests, the stored token and the dashboard. The other tests cover a
 * refused password, a repeated submit and the eye that shows the password. Panel faults and an
 * early route search are set up before the form is submitted.
 */
#include <gtest/gtest.h>

#include <gtkmm/image.h>
#include <gtkmm/spinner.h>

#include "auth_window.h"
#include "client/screens/dash/dashboard_screen.h"
#include "client/services/pref_keys.h"
#include "platform/async/run.h"

namespace sign_in_test {

using namespace std::chrono_literals;

namespace {

using auth_gui::AuthWindow;
using auth_gui::tr;
using auth_test::kPassword;
using client::ToastKind;

class SignInScreen : public AuthWindow {};

TEST_F(SignInScreen, StoresTheTokenAndOpensTheDashboardAfterARouteSearch) {
  // No route is known yet, so signing in has to find one first.
  ASSERT_FALSE(env->panelClient->state().activeApiBase);
  openSignIn();
  EXPECT_EQ(find<Gtk::Label>("auth-title").get_text(),
            l10n::fill(tr("auth.login_title"), {client::config().value("title", "")}));
  // The spaces around the address must be gone from the request body checked below.
  type("email", " demo@example.com ");
  type("password", kPassword);
  // Enter in the password field signs in.
  real_input::pressKey(entry("password"), GDK_KEY_Return);
  ASSERT_TRUE(waitForTop("dashboard"));
  EXPECT_EQ(navigator->depth(), 1u);
  // The dashboard has replaced the sign-in screen, so there is nothing to go back to.
  EXPECT_FALSE(navigator->pop());

  auto routes = env->routes();
  // The search's config request comes first and the login last; other requests may lie between
  // them.
  ASSERT_GE(routes.size(), 2u);
  EXPECT_EQ(routes.front(), "guest/comm/config");
  EXPECT_EQ(routes.back(), "passport/auth/login");
  EXPECT_EQ(env->calls("passport/auth/login").at(0).body["email"], demo::kDemoEmail);
  auto token = async::blockOn(env->panelClient->getAuthToken());
  ASSERT_TRUE(token);
  EXPECT_TRUE(env->prefs().find(client::prefkeys::authToken));
  EXPECT_TRUE(ui_testing::exists(*window, "dashboard-tab-bar"));
}

TEST_F(SignInScreen, AWrongPasswordShowsThePanelsMessage) {
  openSignIn();
  type("email", demo::kDemoEmail);
  type("password", "not-the-password");
  click("auth-submit");
  // The panel's own wording, shown as it came and not looked up in the client's texts.
  ASSERT_TRUE(waitForToast(ToastKind::error, "邮箱或密码错误"));
  EXPECT_EQ(topName(), "login");
  auto& submit = find<Gtk::Button>("auth-submit");
  EXPECT_TRUE(submit.is_sensitive());
  // The fields keep what was typed.
  EXPECT_EQ(entry("password").get_text(), "not-the-password");
}

TEST_F(SignInScreen, ASecondSubmitWhileOneRunsSendsOnce) {
  // With the route found beforehand, submitting goes on to the login request, which the 300ms
  // delay then keeps running during the next steps.
  ASSERT_TRUE(async::blockOn(env->panelClient->initApi()));
  env->panel->setFault("passport/auth/login", demo::Fault::delayed(300ms));
  openSignIn();
  type("email", demo::kDemoEmail);
  type("password", kPassword);
  click("auth-submit");
  auto& submit = find<Gtk::Button>("auth-submit");
  EXPECT_FALSE(submit.is_sensitive());
  EXPECT_TRUE(find<Gtk::Spinner>("auth-submit-spinner").get_mapped());
  // Tries both ways to submit again. Enter does not pass through the disabled button, so it needs
  // its own guard against a second request.
  click("auth-submit");
  real_input::pressKey(entry("password"), GDK_KEY_Return);
  ASSERT_TRUE(waitForTop("dashboard"));
  EXPECT_EQ(env->calls("passport/auth/login").size(), 1u);
}

TEST_F(SignInScreen, ThePasswordEyeShowsAndHidesTheText) {
  openSignIn();
  auto& password = entry("password");
  EXPECT_FALSE(password.get_visibility());
  // The eye belongs to password fields; the email field has none.
  EXPECT_FALSE(ui_testing::exists(*window, "email-eye"));
  auto& eye = find("password-eye");
  auto& icon = find<Gtk::Image>("password-eye-icon");
  EXPECT_EQ(icon.get_icon_name(), "view-conceal-symbolic");
  real_input::click(eye);
  EXPECT_TRUE(password.get_visibility());
  EXPECT_EQ(icon.get_icon_name(), "view-reveal-symbolic");
  // A redraw of the page keeps the choice.
  ui_testing::layout(*window);
  // Forces a repaint, which must not set the field back to hidden.
  window->queue_draw();
  ui_testing::pumpPending();
  EXPECT_TRUE(password.get_visibility());
  real_input::click(eye);
  EXPECT_FALSE(password.get_visibility());
}

}  // namespace

}  // namespace sign_in_test
