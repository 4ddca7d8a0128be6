// The signed-out screens follow a switch of language while they are open: no text of the old
// language stays on the sign-in, registration or password-reset screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth_window.h"
#include "platform/async/run.h"
#include "platform/l10n/l10n.h"
#include "support/gui/stale_texts.h"

namespace auth_language_test {

using namespace std::chrono_literals;

namespace {

struct AuthScreen {
  std::string name;
  std::string press;  // on the sign-in screen; none for the sign-in screen itself
  std::string top;
  // The site's registration switches: the code row and the domain list come with them.
  bool codeAndDomains;
};

class AuthLanguageChange : public auth_gui::AuthWindow, public testing::WithParamInterface<AuthScreen> {
 protected:
  void SetUp() override {
    AuthWindow::SetUp();
    async::blockOn(l10n::setLocale(*l10n::parseLocale("en"), env->prefs()));
    // The client's own lookup, as the program passes it.
    screens = client::makeFirstScreens(
        *env->panelClient, [](const std::string& key) { return l10n::tr(key); }, env->toasts(), pages);
  }
  void TearDown() override {
    async::blockOn(l10n::setLocale(*l10n::parseLocale("en"), env->prefs()));
    AuthWindow::TearDown();
  }
};

TEST_P(AuthLanguageChange, NoTextStaysInTheOldLanguage) {
  const AuthScreen& c = GetParam();
  if (c.codeAndDomains) env->setSite(1, 1, nlohmann::json::array({"example.org", "demo.test"}));
  openSignIn();
  if (!c.press.empty()) click(c.press);
  ASSERT_TRUE(waitForTop(c.top));
  advance(300ms);
  EXPECT_THAT(ui_testing::textsLeftByRoundTrip(*window, [&] { ui_testing::layout(*window); }), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Auth, AuthLanguageChange,
                         testing::Values(AuthScreen{"sign_in", "", "login", false},
                                         AuthScreen{"register", "register-link", "register", false},
                                         AuthScreen{"register_with_code_and_domains", "register-link", "register", true},
                                         AuthScreen{"forgot_password", "forgot-link", "forgot-password", false}),
                         [](const testing::TestParamInfo<AuthScreen>& info) { return info.param.name; });

}  // namespace

}  // namespace auth_language_test
