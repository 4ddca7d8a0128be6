/*
 * Runs manual and automatic update checks against a fake panel, and in one test a second fake
 * server for a custom address, then compares the toast, the requests received and the log. A test
 * sets the replies first, runs the check to its end with blockOn and only then reads what was
 * recorded. Toasts arrive through a subscription made in SetUp, which copies each entering toast
 * into a vector that the fixture's helper and tests share.
 */
#include <gtest/gtest.h>

#include "client/services/crypto_helper.h"
#include "client/services/log_buffer.h"
#include "client/services/app_toast.h"
#include "client/services/toast_center.h"
#include "client/services/update_checker.h"
#include "session_fixture.h"
#include "support/core/test_log.h"

using client::ToastKind;
using client::UpdateChecker;
using test_http::FakeHttpServer;

namespace {

struct Shown {
  ToastKind kind;
  std::string key;
  bool operator==(const Shown&) const = default;
};

// gtest picks this up to print a readable kind and key when a comparison fails, in place of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Shown& s) { return out << int(s.kind) << " " << s.key; }

class UpdateCheckerTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    signIn("tok");
    watching = toastCenter.changed.subscribe([this](const client::ToastCenter::Toast& t) {
      // Only the entering phase is recorded. A later phase change of the same toast would
      // otherwise count as a second one and break the count of one in manual().
      if (t.phase == client::ToastCenter::Phase::entering) shown.push_back({t.kind, t.message});
    });
    // Cleared last, so that lines logged while signing in cannot affect logMentions.
    test_log::buffer().clear();
  }
  // The data is pasted in as raw JSON, so a string must bring its own quotes: "text" with quotes
  // gives {"data":"text"}, and null gives {"data":null}.
  void subscription(const std::string& data) {
    panel->reply(path("user/getSubscribe"), 200, "application/json", R"({"data":)" + data + "}");
  }
  // The one toast a manual check showed.
  Shown manual(client::ScreenContext context = [] { return true; }) {
    // Dropping earlier toasts makes the count cover this check alone, so one test can call
    // manual() many times.
    shown.clear();
    async::blockOn(checker.manualCheck(*panelClient, std::move(context), client::Toasts(toastCenter)));
    EXPECT_EQ(shown.size(), 1u);
    // A failed EXPECT does not stop the function, so an empty list needs this placeholder: back()
    // on it would be undefined. Its key equals none of the expected toasts, so the caller's
    // comparison fails too.
    return shown.empty() ? Shown{ToastKind::warning, "(none)"} : shown.back();
  }
  bool logMentions(const std::string& text) const {
    for (const auto& entry : test_log::buffer().entries()) {
      if (entry.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  UpdateChecker checker;
  std::vector<Shown> shown;
  client::ToastCenter toastCenter;
  // Members are destroyed in reverse order, so the subscription goes before the toast center and
  // before the vector its callback writes to. Keep it below both.
  client::Subscription watching;
};

const Shown kAlreadyLatest{ToastKind::success, "update.already_latest"};
const Shown kCheckFailed{ToastKind::info, "update.check_failed"};
const Shown kNoSubscribeInfo{ToastKind::info, "update.no_subscribe_info"};
const Shown kCheckRetry{ToastKind::error, "update.check_retry"};

TEST_F(UpdateCheckerTest, PanelVersionEndpoint) {
  subscription(R"({"token":"sub-token-1"})");
  // A null data is a failed check, whereas the empty object used in later tests counts as already
  // latest.
  panel->reply(path("client/app/getVersion"), 200, "application/json", R"({"data":null})");
  EXPECT_EQ(manual(), kCheckFailed);
  panel->reply(path("client/app/getVersion"), 200, "application/json", R"({"data":{"version":"9.9.9"}})");
  EXPECT_EQ(manual(), kAlreadyLatest);
  // The version request needs the token from the subscription answer, so it comes last. That token
  // travels in the query, the sign-in token in the header.
  const auto& asked = panel->requests().back();
  EXPECT_EQ(asked.path, path("client/app/getVersion"));
  EXPECT_EQ(asked.query, "token=sub-token-1");
  EXPECT_EQ(asked.headers.at("authorization"), "tok");
  panel->reply(path("client/app/getVersion"), 500, "text/plain", "");
  EXPECT_EQ(manual(), kCheckFailed);
  // Checked after the 500 too, so the logging of a failed request is covered as well.
  EXPECT_FALSE(logMentions("sub-token-1"));
}

TEST_F(UpdateCheckerTest, SubscriptionWithoutUsableToken) {
  // A missing, null or empty token, or data that is no object, gives the no-info toast. A token of
  // the wrong type, such as 42, gives the retry error instead.
  const std::pair<const char*, Shown> cases[] = {
      {R"({"email":"a@b.c"})", kNoSubscribeInfo},
      {R"({"token":null})", kNoSubscribeInfo},
      {R"({"token":""})", kNoSubscribeInfo},
      {R"(null)", kNoSubscribeInfo},
      {R"("text")", kNoSubscribeInfo},
      {R"({"token":42})", kCheckRetry},
  };
  for (const auto& [data, toast] : cases) {
    subscription(data);
    EXPECT_EQ(manual(), toast) << data;
  }
  EXPECT_EQ(panel->hits(path("client/app/getVersion")), 0);
}

// A second client alive (a test's, or a second window's) is offline and signed in as nobody: a
// check asks through the client it was handed, with that client's route and token.
TEST_F(UpdateCheckerTest, AsksThroughTheClientItWasHandedWhileANewerOneIsAlive) {
  client::PanelClient newer(prefs);
  newer.enterOfflineMode();
  subscription(R"({"token":"t"})");
  panel->reply(path("client/app/getVersion"), 200, "application/json", R"({"data":{}})");
  EXPECT_EQ(manual(), kAlreadyLatest);
  // ASSERT, because the next line indexes the first request and must not run on an empty list.
  ASSERT_EQ(panel->hits(path("user/getSubscribe")), 1);
  EXPECT_EQ(panel->requests()[0].headers.at("authorization"), "tok");
}

TEST_F(UpdateCheckerTest, OfflineCheckMakesNoRequest) {
  panelClient->enterOfflineMode();
  EXPECT_EQ(manual(), kCheckRetry);
  EXPECT_TRUE(panel->requests().empty());
}

TEST_F(UpdateCheckerTest, ClosedScreenGetsNoToast) {
  subscription(R"({"token":"t"})");
  panel->reply(path("client/app/getVersion"), 200, "application/json", R"({"data":{}})");
  // Called directly, since manual() expects exactly one toast and here the context reports the
  // screen as gone.
  async::blockOn(checker.manualCheck(*panelClient, [] { return false; }, client::Toasts(toastCenter)));
  EXPECT_TRUE(shown.empty());
}

TEST_F(UpdateCheckerTest, CustomUpdateUrl) {
  const std::string secret = "update-pass";
  FakeHttpServer updates;
  configure({{"update_url", updates.url() + "/latest.json"}, {"api_secret", secret}});
  subscription(R"({"token":"t"})");
  const std::string info = R"({"version":"2.0.0","notes":"MARKER-NOTES"})";
  // The same answer is accepted plain or encrypted with the configured secret. The 404 fails
  // although its body is valid, and [1,2] fails although it parses, because it is not an object.
  const struct {
    int status;
    std::string body;
    Shown toast;
  } cases[] = {
      {200, info, kAlreadyLatest},
      {200, client::CryptoHelper::encrypt(info, secret), kAlreadyLatest},
      {404, info, kCheckFailed},
      {204, "", kCheckFailed},
      {200, "[1,2]", kCheckFailed},
      {200, "MARKER-NOTES is not JSON", kCheckFailed},
  };
  for (const auto& c : cases) {
    updates.reply("/latest.json", c.status, "text/plain", c.body);
    EXPECT_EQ(manual(), c.toast) << c.status << " " << c.body;
  }
  EXPECT_EQ(panel->hits(path("client/app/getVersion")), 0);
  // Its own client: the User-Agent, but nothing of the panel pipeline.
  const auto& asked = updates.requests().back();
  EXPECT_EQ(asked.headers.at("user-agent"), *panelClient->state().cachedUserAgent);
  EXPECT_EQ(asked.headers.count("authorization"), 0u);
  // Neither the raw nor the decrypted answer reaches the log.
  EXPECT_FALSE(logMentions("MARKER-NOTES"));
  // Shows that the decryption step did log something, so the absence checked above is not just an
  // empty log.
  EXPECT_TRUE(logMentions("[UpdateChecker] decrypted: "));
}

TEST_F(UpdateCheckerTest, AutomaticCheckRunsOncePerProcessAndIsSilent) {
  // The failed first check still uses up the single run: the second would get a good answer but
  // sends nothing, leaving one hit. The token is passed in, so no subscription reply is needed.
  panel->reply(path("client/app/getVersion"), 500, "text/plain", "");
  async::blockOn(checker.check(*panelClient, [] { return true; }, "t"));
  panel->reply(path("client/app/getVersion"), 200, "application/json", R"({"data":{}})");
  async::blockOn(checker.check(*panelClient, [] { return true; }, "t"));
  EXPECT_EQ(panel->hits(path("client/app/getVersion")), 1);
  EXPECT_TRUE(shown.empty());
}

TEST_F(UpdateCheckerTest, AFailedCheckIsLoggedWithoutTheApiPrefix) {
  panel->reply(path("client/app/getVersion"), 500, "text/plain", "");
  async::blockOn(checker.check(*panelClient, [] { return true; }, "t"));
  EXPECT_TRUE(logMentions("[UpdateChecker] v2board version check failed: badResponse GET /client/app/getVersion status 500"));
  EXPECT_FALSE(logMentions(panel_test::kPrefix));
}

}  // namespace
