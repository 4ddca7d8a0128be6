/*
 * Tests how the panel client reacts to failed requests: when a refusal ends the session, when a
 * timed-out request is sent again over a newly found route, and which errors count as the server
 * being unreachable. It also covers offline mode, logout and reading the stored token. Some tests
 * hand made-up errors straight to the decision functions; others run the whole client against fake
 * servers whose hit counts show what was really sent. Session ends and route searches can go on in
 * the background after the caller has its answer, so tests pump the loop until the expected change
 * shows before they check state.
 */
#include <filesystem>
#include <fstream>
#include "client/services/pref_keys.h"
#include "client/services/singbox/singbox_binary.h"
#include <gtest/gtest.h>

#include "client/services/crypto_helper.h"
#include "client/services/log_buffer.h"
#include "client/services/offline_cache.h"
#include "platform/async/gio.h"
#include "session_fixture.h"
#include "support/core/test_log.h"

namespace session_test {

using namespace std::chrono_literals;

using session_test::SessionTest;
using test_http::FakeHttpServer;

namespace {

// A 403 with this body does not show that the panel itself refused the token, which makes it the
// ambiguous case in the tests below.
constexpr const char* kHtml = "<html><body>403 Forbidden</body></html>";

// The panel's answer to a request: a failure of the given status and body.
http::Error answered(int status, std::string path, std::optional<std::string> token, nlohmann::json body,
                     bool skip = false) {
  // The token travels in the request's own header, so a row can pair an answer with a token other
  // than the one the client holds now. Without a token the header is left out altogether.
  http::Request request;
  request.path = std::move(path);
  if (token) request.headers.set("Authorization", *token);
  if (skip) request.options[client::kOptionSkipSessionCheck] = true;
  http::Response response;
  response.status = status;
  response.body = std::move(body);
  return http::Error(http::ErrorKind::badResponse, request, "", response);
}

// The first two values also mean that the panel is asked nothing. The third means that the direct
// check says no and the confirmation then makes exactly two requests.
enum class Decision { expired, notExpired, confirmationDecides };

// The first decision of the failure step, row by row; "the confirmation decides" rows are the
// only ones that ask the panel anything.
TEST_F(SessionTest, SessionExpiryDecisionTable) {
  const nlohmann::json jsonBody = nlohmann::json{{"message", "token invalid"}};
  // This is a JSON string whose text happens to be JSON, not a parsed object. It stands for a body
  // that reached the client as text and must be judged like jsonBody.
  const nlohmann::json jsonText = R"({"message":"token invalid"})";
  // A 401 with the current or the previous token is an expiry whatever its body. A 403 with the
  // current token needs a JSON message, or an expiry already notified; an HTML page or an empty
  // list without that notice goes to the confirmation. The skip option, passport and guest paths,
  // a missing or unknown token and other statuses rule an expiry out, even where one was already
  // notified.
  const struct {
    int status;
    bool skip;
    const char* path;
    std::optional<std::string> token;
    nlohmann::json body;
    bool notified;
    Decision decision;
  } rows[] = {
      {401, false, "user/info", "current", "", false, Decision::expired},
      {401, false, "user/info", "previous", kHtml, true, Decision::expired},
      {403, false, "user/order/save", "current", jsonBody, false, Decision::expired},
      {403, false, "user/order/save", "current", jsonText, false, Decision::expired},
      {403, false, "user/order/save", "current", kHtml, true, Decision::expired},
      {403, false, "user/order/save", "previous", "", true, Decision::expired},
      {403, false, "user/order/save", "current", kHtml, false, Decision::confirmationDecides},
      {403, false, "user/order/save", "current", nlohmann::json::array(), false, Decision::confirmationDecides},
      {401, true, "user/info", "current", jsonBody, false, Decision::notExpired},
      {403, true, "user/info", "current", jsonBody, true, Decision::notExpired},
      {401, false, "passport/auth/login", "current", jsonBody, false, Decision::notExpired},
      {403, false, "guest/comm/config", "current", jsonBody, true, Decision::notExpired},
      {401, false, "user/info", std::nullopt, jsonBody, false, Decision::notExpired},
      {401, false, "user/info", "another", jsonBody, true, Decision::notExpired},
      {404, false, "user/info", "current", jsonBody, true, Decision::notExpired},
      {500, false, "user/info", "current", jsonBody, true, Decision::notExpired},
  };
  // The confirmation, when it runs: the site configuration answers and "user/info" is refused.
  panel->reply(path("guest/comm/config"), 200, "application/json", R"({"data":{}})");
  // With the site configuration answering, the panel is known to be up, so this refusal can be put
  // down to the token and the confirmation says yes.
  panel->reply(path("user/info"), 401, "application/json", R"({"message":"no"})");
  int row = 0;
  for (const auto& r : rows) {
    ++row;
    // Drops the previous token and any pending check of the row before, which could otherwise
    // decide this row.
    renewSession();
    signIn("current");
    // Must follow renewSession, which has just cleared this field.
    parts().session.previousAuthToken = "previous";
    panelClient->state().sessionExpiryNotified = r.notified;
    const auto before = panel->requests().size();
    http::Error error = answered(r.status, r.path, r.token, r.body, r.skip);
    const bool direct = client::_isSessionExpiredResponse(parts(), error);
    // The confirmation runs only when the direct check says no, so a row settled directly cannot
    // cause requests.
    const bool confirmed = !direct && async::blockOn(client::_confirmAmbiguous403(&parts(), error));
    const auto asked = panel->requests().size() - before;
    switch (r.decision) {
      case Decision::expired:
        // Either function may give this verdict: the confirmation can say yes without asking the
        // panel. The request count is what separates this case from confirmationDecides.
        EXPECT_TRUE(direct || confirmed) << "row " << row;
        EXPECT_EQ(asked, 0u) << "row " << row;
        break;
      case Decision::notExpired:
        EXPECT_FALSE(direct || confirmed) << "row " << row;
        EXPECT_EQ(asked, 0u) << "row " << row;
        break;
      case Decision::confirmationDecides:
        EXPECT_FALSE(direct) << "row " << row;
        EXPECT_TRUE(confirmed) << "row " << row;
        EXPECT_EQ(asked, 2u) << "row " << row;
        break;
    }
  }
  // A failure without an answer is never an expiry.
  http::Request request;
  // The path and the current token are those of the first row, which is an expiry. Only the answer
  // is missing here, and that alone must turn the verdict.
  request.path = "user/info";
  request.headers.set("Authorization", "current");
  const http::Error noAnswer(http::ErrorKind::connectionError, request);
  EXPECT_FALSE(client::_isSessionExpiredResponse(parts(), noAnswer));
  EXPECT_FALSE(async::blockOn(client::_confirmAmbiguous403(&parts(), noAnswer)));
}

// The confirmation table, end to end: a POST answered with an HTML 403 carrying the current
// token; what the panel then answers decides.
TEST_F(SessionTest, ConfirmationTable) {
  // The site configuration is asked first. If it gives 500 or 404, user/info is not asked at all
  // and the session stays. After a 200, only a 401 or 403 from user/info ends the session; a 404
  // or 502 there says nothing about the token and leaves it in place.
  const struct {
    int config;
    int userInfo;
    bool expired;
    int userInfoAsked;
  } rows[] = {
      {500, 200, false, 0},
      {404, 401, false, 0},
      {200, 200, false, 1},
      {200, 401, true, 1},
      {200, 403, true, 1},
      {200, 404, false, 1},
      {200, 502, false, 1},
  };
  for (const auto& r : rows) {
    // A row that expired has removed the token, so every row starts from a new sign-in.
    renewSession();
    signIn("tok");
    handlerRuns = 0;
    panel->reply(path("user/order/save"), 403, "text/html", kHtml);
    panel->reply(path("guest/comm/config"), r.config, "application/json", R"({"data":{}})");
    panel->reply(path("user/info"), r.userInfo, "application/json", R"({"data":{}})");
    // The fake panel counts hits over the whole test; the differences taken below belong to this
    // row alone.
    const int infoBefore = panel->hits(path("user/info"));
    const int configBefore = panel->hits(path("guest/comm/config"));
    const auto error = http_test::failureOf(panelClient->api().post("user/order/save", nlohmann::json::object()));
    // The session end runs in the background.
    if (r.expired) {
      ASSERT_TRUE(async::pumpUntil([&] { return handlerRuns == 1; }));
    }
    // Rows that expect no handler run need this wait as well: without it a late run would go
    // unseen and the zero would prove nothing.
    settleBackground();
    const std::string row = std::to_string(r.config) + "/" + std::to_string(r.userInfo);
    EXPECT_EQ(error.response->status, 403) << row;  // the caller still gets its own failure
    EXPECT_EQ(client::isSessionExpiredError(error), r.expired) << row;
    EXPECT_EQ(handlerRuns, r.expired ? 1 : 0) << row;
    EXPECT_EQ(panelClient->state().currentAuthToken.has_value(), !r.expired) << row;
    EXPECT_EQ(panel->hits(path("guest/comm/config")) - configBefore, 1) << row;
    EXPECT_EQ(panel->hits(path("user/info")) - infoBefore, r.userInfoAsked) << row;
  }
}

// A redirect the transport follows may end anywhere: only a refusal from the route's own API
// path says something about the token.
TEST_F(SessionTest, OnlyARefusalFromThePanelsOwnApiRouteEndsTheSession) {
  // Plays the other host. Its /login and the panel's own /login answer alike, so only the address
  // that answered can explain a different verdict.
  test_http::FakeHttpServer elsewhere;
  elsewhere.reply("/login", 401, "application/json", R"({"message":"who are you"})");
  panel->reply("/login", 401, "application/json", R"({"message":"who are you"})");
  panel->reply(path("user/info"), 401, "application/json", R"({"message":"expired"})");
  // The returned handler keeps its own copy of the target, because it runs when a request arrives,
  // long after this call has returned.
  const auto redirectTo = [](std::string target) {
    return [target](SoupServerMessage* message, const test_http::SeenRequest&) {
      soup_server_message_set_redirect(message, 302, target.c_str());
    };
  };
  panel->route(path("user/notice/fetch"), redirectTo(elsewhere.url() + "/login"));
  panel->route(path("user/comm/config"), redirectTo(panel->url() + "/login"));
  panel->route(path("user/getStat"), redirectTo(panel->url() + path("user/info")));
  // All four requests end in a 401 at the client. What differs is the address the refusal came
  // from after redirects.
  const struct {
    const char* request;
    bool expired;
  } rows[] = {
      {"user/notice/fetch", false},  // another host
      {"user/comm/config", false},   // the same host, outside the API prefix
      {"user/getStat", true},        // moved within the route's API
      {"user/info", true},           // answered where it was sent
  };
  for (const auto& r : rows) {
    renewSession();
    signIn("tok");
    handlerRuns = 0;
    const auto error = http_test::failureOf(panelClient->api().get(r.request));
    if (r.expired) {
      ASSERT_TRUE(async::pumpUntil([&] { return handlerRuns == 1; })) << r.request;
    }
    settleBackground();
    ASSERT_TRUE(error.response) << r.request;
    EXPECT_EQ(error.response->status, 401) << r.request;
    EXPECT_EQ(client::isSessionExpiredError(error), r.expired) << r.request;
    EXPECT_EQ(handlerRuns, r.expired ? 1 : 0) << r.request;
    EXPECT_EQ(panelClient->state().currentAuthToken.has_value(), !r.expired) << r.request << ": the token";
  }
}

// Five POSTs get an HTML 403 while the first request of the confirmation is held back, so they all
// have to wait for the same pending check. Its single verdict marks all five errors or none, and
// the handler runs once or not at all. The first round has the token refused, the second has it
// accepted.
TEST_F(SessionTest, FiveConcurrentAmbiguous403sShareOneConfirmation) {
  for (const bool alive : {false, true}) {
    renewSession();
    signIn("tok");
    handlerRuns = 0;
    // A new server for each round starts its counts at zero, so the checks below can use plain
    // totals.
    FakeHttpServer fresh;
    // Must follow signIn, which points the active base at the shared panel.
    panelClient->state().activeApiBase = fresh.url();
    fresh.reply(path("user/order/save"), 403, "text/html", kHtml);
    fresh.holdAnswers(path("guest/comm/config"));
    fresh.reply(path("user/info"), alive ? 200 : 401, "application/json", R"({"data":{}})");
    std::vector<std::shared_ptr<http_test::Outcome<http::Response>>> outcomes;
    for (int i = 0; i < 5; ++i) {
      outcomes.push_back(http_test::startIn(scope, panelClient->api().post("user/order/save", nlohmann::json::object())));
    }
    // Every 403 is in before the confirmation gets its first answer.
    ASSERT_TRUE(async::pumpUntil([&] { return fresh.hits(path("user/order/save")) == 5 && fresh.held().size() == 1; }));
    fresh.roundTrip();
    // Lets the site configuration succeed, so that the confirmation goes on to user/info, whose
    // answer decides the round.
    fresh.releaseHeld(0, 200, "application/json", R"({"data":{}})");
    ASSERT_TRUE(async::pumpUntil([&] {
      for (const auto& o : outcomes) {
        if (!o->done) return false;
      }
      return true;
    }));
    if (!alive) {
      ASSERT_TRUE(async::pumpUntil([&] { return handlerRuns == 1; }));
    }
    settleBackground();
    EXPECT_EQ(fresh.hits(path("guest/comm/config")), 1);
    EXPECT_EQ(fresh.hits(path("user/info")), 1);
    for (const auto& o : outcomes) EXPECT_EQ(client::isSessionExpiredError(o->error), !alive);
    EXPECT_EQ(handlerRuns, alive ? 0 : 1);
  }
}

// An answer that arrives after the expiry, to a request that still carried the old token, is
// marked but ends nothing more; after a new sign-in, a new expiry runs the handler again.
TEST_F(SessionTest, LateAnswerWithTheOldTokenIsMarkedButRunsNoHandler) {
  // Both requests leave with the token "old" before either is answered. The first 401 ends the
  // session; the second arrives once "new" is in place and must not touch it.
  signIn("old");
  panel->holdAnswers(path("user/a"));
  panel->holdAnswers(path("user/b"));
  auto first = http_test::startIn(scope, panelClient->api().get("user/a"));
  auto late = http_test::startIn(scope, panelClient->api().get("user/b"));
  ASSERT_TRUE(async::pumpUntil([&] { return panel->held().size() == 2; }));

  panel->releaseHeld(0, 401, "application/json", R"({"message":"expired"})");
  ASSERT_TRUE(async::pumpUntil([&] { return first->done && handlerRuns == 1; }));
  EXPECT_TRUE(client::isSessionExpiredError(first->error));
  // The token has to go from memory and from the preferences; left in the latter, it could be read
  // back later.
  EXPECT_FALSE(panelClient->state().currentAuthToken);
  EXPECT_FALSE(prefs.contains(client::prefkeys::authToken));

  // Signed in again before the late answer arrives.
  async::blockOn(panelClient->saveAuthToken("new"));
  // Entry 1 is still user/b: releasing entry 0 did not shift the list.
  panel->releaseHeld(1, 401, "application/json", R"({"message":"expired"})");
  ASSERT_TRUE(async::pumpUntil([&] { return late->done; }));
  settleBackground();
  EXPECT_TRUE(client::isSessionExpiredError(late->error));
  // The late 401 belongs to "old", now the previous token. Its error is marked as expired, but the
  // count stays at 1 and "new" stays signed in.
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_EQ(panelClient->state().currentAuthToken, "new");

  // This request carries "new", so its refusal is a second expiry: the handler runs again and
  // "new" becomes the previous token.
  panel->reply(path("user/c"), 401, "application/json", R"({"message":"expired"})");
  const auto again = http_test::failureOf(panelClient->api().get("user/c"));
  ASSERT_TRUE(async::pumpUntil([&] { return handlerRuns == 2; }));
  EXPECT_TRUE(client::isSessionExpiredError(again));
  EXPECT_EQ(parts().session.previousAuthToken, "new");
}

// A route that stops answering: the active one (`stalled`) holds every answer; the search finds
// the fake panel (the build's fallback).
class RerouteTest : public SessionTest {
 protected:
  // signIn sets the active base to the fake panel, so the stalled server has to be put in its
  // place afterwards. The token stays valid throughout; only the route is bad.
  void SetUp() override {
    SessionTest::SetUp();
    signIn("tok");
    panelClient->state().activeApiBase = stalled.url();
    stalled.holdAnswers(path("user/info"));
    stalled.holdAnswers(path("user/order/save"));
  }
  // Starts the request and lets its receive limit run out.
  std::shared_ptr<http_test::Outcome<http::Response>> timeOut(async::Task<http::Response> request) {
    // The held count is compared with its value at the start because a test may call this twice,
    // and the earlier request is still held. One more held request proves that this one has
    // reached the server, so the 10 s advance hits the wait for the answer and not the connecting.
    // The last wait also covers a route search and a retry, so the outcome is what the caller
    // finally gets.
    auto outcome = http_test::startIn(scope, std::move(request));
    const size_t held = stalled.held().size();
    EXPECT_TRUE(async::pumpUntil([&] { return stalled.held().size() == held + 1; }));
    clock->advance(10s);
    EXPECT_TRUE(async::pumpUntil([&] { return outcome->done; }));
    return outcome;
  }
  FakeHttpServer stalled;
};

// The GET stalls on the first server and times out, one probe finds the fake panel, and the
// request is sent there. The caller sees only the second answer, as if nothing had failed.
TEST_F(RerouteTest, TimedOutGetSearchesOnceAndIsSentOnceMore) {
  panel->reply(path("user/info"), 200, "application/json", R"({"data":{"email":"a@b.c"}})");
  const auto outcome = timeOut(panelClient->api().get("user/info"));
  ASSERT_FALSE(outcome->error);
  EXPECT_EQ(outcome->value->body["data"]["email"], "a@b.c");
  EXPECT_EQ(panel->hits(panel_test::kProbePath), 1);
  EXPECT_EQ(panel->hits(path("user/info")), 1);
  EXPECT_EQ(stalled.hits(path("user/info")), 1);
  EXPECT_EQ(panelClient->state().activeApiBase, panel->url());
  // The retry went out with the token and its own route.
  EXPECT_EQ(panel->requests().back().headers.at("authorization"), "tok");
}

TEST_F(RerouteTest, FailedRetryIsWhatTheCallerGetsAndIsNotRetriedAgain) {
  panel->reply(path("user/info"), 502, "text/plain", "bad gateway");
  const auto outcome = timeOut(panelClient->api().get("user/info"));
  const auto error = http_test::errorOf(outcome->error);
  ASSERT_TRUE(error.response);
  EXPECT_EQ(error.response->status, 502);
  // A 502 counts as unreachable, as ServerUnreachableTable shows, so the status alone would not
  // tell this failure from a first one. The option marks the request as the retry, and the counts
  // below show that no further search or sending followed.
  EXPECT_TRUE(error.request.option(client::kOptionRerouted));
  EXPECT_EQ(panel->hits(path("user/info")), 1);
  EXPECT_EQ(panel->hits(panel_test::kProbePath), 1);
}

TEST_F(RerouteTest, NoRouteFoundLeavesTheFirstFailureAndCooldownAnswersAtOnce) {
  // The only fallback is now a port where nothing listens, so the search cannot succeed and the
  // caller must get its own timeout back.
  configure({{"fallback_api", "http://127.0.0.1:" + std::to_string(test_http::closedPort())}});
  test_log::buffer().clear();
  auto outcome = timeOut(panelClient->api().get("user/info"));
  EXPECT_EQ(http_test::errorOf(outcome->error).kind, http::ErrorKind::receiveTimeout);
  // Within the cool-down the second failure searches nothing and comes back as it is.
  outcome = timeOut(panelClient->api().get("user/info"));
  EXPECT_EQ(http_test::errorOf(outcome->error).kind, http::ErrorKind::receiveTimeout);
  // A closed port cannot count hits, so the probes are counted from the log. Two requests reached
  // the stalled server, but only the first led to a search.
  int probes = 0;
  for (const auto& entry : test_log::buffer().entries()) {
    probes += entry.message.find("[API] probing: ") != std::string::npos;
  }
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(stalled.hits(path("user/info")), 2);
}

// A POST that timed out may still have been carried out, so sending it again could place the order
// twice. The caller gets the timeout, and the search only moves the active base for later
// requests: the panel sees one probe and no order.
TEST_F(RerouteTest, PostIsNeverSentTwiceButStartsABackgroundSearch) {
  panel->reply(path("user/order/save"), 200, "application/json", R"({"data":"T1"})");
  const auto outcome = timeOut(panelClient->api().post("user/order/save", nlohmann::json{{"plan_id", 1}}));
  EXPECT_EQ(http_test::errorOf(outcome->error).kind, http::ErrorKind::receiveTimeout);
  ASSERT_TRUE(async::pumpUntil([&] { return panelClient->state().activeApiBase == panel->url(); }));
  EXPECT_EQ(panel->hits(panel_test::kProbePath), 1);
  EXPECT_EQ(panel->hits(path("user/order/save")), 0);
  EXPECT_EQ(stalled.hits(path("user/order/save")), 1);
}

// With encrypted bodies the retry is built from the caller's request, so its body is encrypted
// once, by the retry's own steps.
TEST_F(RerouteTest, RetriedBodyIsEncryptedOnce) {
  const std::string secret = "pass-1";
  configure({{"api_encrypt", "true"}, {"api_secret", secret}});
  std::string seenBody;
  // Plays the panel's side: it decrypts the body once and seals its answer with the same secret. A
  // body encrypted twice would still be unreadable after this one step and would not match the
  // plain JSON expected below.
  panel->route(path("user/info"), [&](SoupServerMessage* m, const test_http::SeenRequest& r) {
    seenBody = client::CryptoHelper::decrypt(r.body, secret);
    FakeHttpServer::respond(m, 200, "text/plain", client::CryptoHelper::encrypt(R"({"data":1})", secret));
  });
  http::Request request;
  request.path = "user/info";
  request.body = nlohmann::json{{"q", "x"}};
  const auto outcome = timeOut(panelClient->api().send(request));
  ASSERT_FALSE(outcome->error);
  EXPECT_EQ(seenBody, R"({"q":"x"})");
  EXPECT_EQ(outcome->value->body["data"], 1);
}

// The cause is a plain runtime_error and not a GioError, so it tells of an answer that could not
// be read, not of a server that could not be reached. Another route would not help: the step must
// decline, leave the request unmarked and send nothing.
TEST_F(SessionTest, UnknownFailureOfTheAnswerFormatIsNotRerouted) {
  signIn("tok");
  http::Request request;
  request.path = "user/info";
  request.options[client::kOptionRoute] = panel->url();
  http::Error error(http::ErrorKind::unknown, request, "", std::nullopt,
                    std::make_exception_ptr(std::runtime_error("format error")));
  EXPECT_FALSE(async::blockOn(client::_onRequestError(&parts(), error)));
  EXPECT_FALSE(error.request.option(client::kOptionRerouted));
  EXPECT_FALSE(client::isServerUnreachable(error));
  EXPECT_TRUE(panel->requests().empty());
}

TEST_F(SessionTest, ServerUnreachableTable) {
  http::Request request;
  request.path = "user/info";
  // The kind is unknown in each of these, so the GLib domain and code of the cause are all there
  // is to decide by.
  const auto withCause = [&](GQuark domain, int code) {
    return http::Error(http::ErrorKind::unknown, request, "", std::nullopt,
                       std::make_exception_ptr(async::GioError(domain, code, "x")));
  };
  const auto withStatus = [&](int status, nlohmann::json body = "") {
    http::Response response;
    response.status = status;
    response.body = std::move(body);
    return http::Error(http::ErrorKind::badResponse, request, "", response);
  };
  // A 5xx is an outage unless its body holds a message with visible text, either as an object or
  // as JSON in a string. Blank text, a number, an errors member, an HTML page or a list does not
  // count as one. 4xx statuses are answers. Timeouts, certificate and connection failures are
  // outages, while a cancelled request is not, whether it shows as the error's kind or as a GIO
  // cause.
  const std::pair<http::Error, bool> cases[] = {
      {withStatus(502), true},
      {withStatus(500), true},
      // A panel's business failure (stock panels send them as 500s) is an answer, not an outage.
      {withStatus(500, {{"message", "订阅计划不存在"}}), false},
      {withStatus(503, nlohmann::json(R"({"message":"维护中"})")), false},
      {withStatus(500, {{"message", "  "}}), true},
      {withStatus(500, {{"message", 5}}), true},
      {withStatus(500, {{"errors", {{"a", "b"}}}}), true},
      {withStatus(502, "<html><h1>502 Bad Gateway</h1></html>"), true},
      {withStatus(500, nlohmann::json::array({"message"})), true},
      {withStatus(404), false},
      {withStatus(401), false},
      {http::Error(http::ErrorKind::connectionTimeout, request), true},
      {http::Error(http::ErrorKind::sendTimeout, request), true},
      {http::Error(http::ErrorKind::receiveTimeout, request), true},
      {http::Error(http::ErrorKind::badCertificate, request), true},
      {http::Error(http::ErrorKind::connectionError, request, "offline mode"), true},
      {http::Error(http::ErrorKind::cancel, request), false},
      {withCause(G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE), true},
      {withCause(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED), true},
      {withCause(SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS), true},
      {withCause(G_IO_ERROR, G_IO_ERROR_CANCELLED), false},
      {withCause(G_MARKUP_ERROR, G_MARKUP_ERROR_PARSE), false},
      {http::Error(http::ErrorKind::unknown, request), false},
  };
  int row = 0;
  for (const auto& [error, unreachable] : cases) {
    EXPECT_EQ(client::isServerUnreachable(error), unreachable) << "row " << ++row;
    // The overload for a stored exception has to unwrap it and reach the same verdict as the one
    // for the error itself.
    EXPECT_EQ(client::isServerUnreachable(std::make_exception_ptr(error)), unreachable) << "row " << row;
  }
  // Exceptions of other types, and an empty exception pointer, must give a plain no and not throw.
  EXPECT_FALSE(client::isServerUnreachable(std::runtime_error("not a panel failure")));
  EXPECT_FALSE(client::isSessionExpiredError(std::runtime_error("not a panel failure")));
  EXPECT_FALSE(client::isSessionExpiredError(std::exception_ptr()));
}

TEST_F(SessionTest, OfflineModeRefusesEveryRequestUntilAReconnectSucceeds) {
  // The panel would answer both requests with 200, so a refusal can only come from the client
  // itself. The empty request list further down confirms that nothing was sent.
  signIn("tok");
  panel->reply(path("user/info"), 200, "application/json", R"({"data":{}})");
  panel->reply(path("user/order/save"), 200, "application/json", R"({"data":"T1"})");
  panelClient->enterOfflineMode();
  // The refusal is a connectionError made locally. It counts as unreachable, and the text for the
  // user is the one for offline mode and not the fallback "f".
  const auto refused = [&](async::Task<http::Response> request) {
    const auto error = http_test::failureOf(std::move(request));
    EXPECT_EQ(error.kind, http::ErrorKind::connectionError);
    EXPECT_EQ(error.message, "offline mode");
    EXPECT_TRUE(client::isServerUnreachable(error));
    EXPECT_EQ(panelClient->extractErrorMessage(error, "f"), panelClient->lookUpText("network.offline_mode"));
  };
  refused(panelClient->api().get("user/info"));
  refused(panelClient->api().post("user/order/save", nlohmann::json::object()));
  // Checking the route again is no way out of offline mode either; only a successful initApi is.
  EXPECT_FALSE(async::blockOn(panelClient->revalidateApiRoute()));

  // A reconnect that finds no route leaves the client offline.
  configure({{"fallback_api", "http://127.0.0.1:" + std::to_string(test_http::closedPort())}});
  EXPECT_FALSE(async::blockOn(panelClient->initApi()));
  refused(panelClient->api().get("user/info"));
  EXPECT_TRUE(panel->requests().empty());

  // Without the override the search finds the fake panel again. initApi returns its address and
  // clears the offline flag, after which both kinds of request go through.
  configure({});
  EXPECT_EQ(async::blockOn(panelClient->initApi()), panel->url());
  EXPECT_FALSE(panelClient->state().offlineMode);
  EXPECT_EQ(async::blockOn(panelClient->api().get("user/info")).status, 200);
  EXPECT_EQ(async::blockOn(panelClient->api().post("user/order/save", nlohmann::json::object())).status, 200);
}

TEST_F(SessionTest, LogoutClearsTokenAndCacheAndLeavesOfflineMode) {
  signIn("tok");
  // One node is needed because the cache ignores a save with an empty list.
  client::NodeList nodes(1, client::NodeRecord{{"name", "n"}});
  auto& cache = panelClient->offlineCache();
  async::blockOn(cache.save(nodes, nlohmann::json{{"token", "s"}}, cache.currentOwner()));
  // Logout runs while the client refuses every request, so its clean-up cannot depend on an answer
  // from the panel.
  panelClient->enterOfflineMode();
  async::blockOn(panelClient->logout());
  EXPECT_FALSE(panelClient->state().offlineMode);
  EXPECT_FALSE(panelClient->state().currentAuthToken);
  EXPECT_FALSE(prefs.contains(client::prefkeys::authToken));
  EXPECT_FALSE(async::blockOn(cache.load(cache.currentOwner().account)));
}

// What came from the panel for the account goes with it; what the user made stays.
TEST_F(SessionTest, LogoutRemovesThePanelsDataForTheAccountAndKeepsTheUsersOwn) {
  signIn("tok");
  auto& store = prefs;
  // The node tags and the node chosen among them come from the account and must go. The four
  // settings after them are the user's own and must outlast the logout.
  async::blockOn(store.set(client::prefkeys::cachedNodeTags, {"HK 01", "JP 02"}));
  async::blockOn(store.set(client::prefkeys::selectedNode, "HK 01"));
  async::blockOn(store.set(client::prefkeys::customRoutingRules, "[]"));
  async::blockOn(store.set(client::prefkeys::customChainProxies, "[]"));
  async::blockOn(store.set(client::prefkeys::clashMode, "global"));
  async::blockOn(store.set(client::prefkeys::mixedPort, 12455));
  const std::string config = client::SingboxBinary::configPath();
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the logout. Its content does not matter, since the logout only has to remove it.
  std::ofstream(config) << "sealed configuration";
  async::blockOn(panelClient->logout());
  EXPECT_FALSE(store.contains(client::prefkeys::cachedNodeTags));
  EXPECT_FALSE(store.contains(client::prefkeys::selectedNode));
  EXPECT_FALSE(std::filesystem::exists(config));
  // The names are spelled out instead of using the constants, so the loop also pins the strings
  // under which these settings are stored.
  for (const char* kept : {"custom_routing_rules", "custom_chain_proxies", "clash_mode", "mixed_port"}) {
    EXPECT_TRUE(store.contains(kept)) << kept;
  }
}

// A stored token that does not decrypt (damaged, or sealed under another key) is no token: the
// client opens the sign-in screen rather than send it, or anything made of it, to the panel.
TEST_F(SessionTest, AStoredTokenThatFailsToDecryptReadsAsNoToken) {
  const std::string key = async::blockOn(client::localCacheKey());
  // Two texts that only carry the local format's prefix, and one properly sealed under a different
  // key. All three must read as no token and must not throw.
  const std::string cases[] = {
      "f1:AAAAgarbage",
      "f1:" + std::string(24, 'A'),
      client::CryptoHelper::encryptLocal("tok", key + "-other"),
  };
  for (const auto& stored : cases) {
    // A new client has no token in memory yet, so getAuthToken has to go to the stored one.
    renewPanelClient();
    async::blockOn(prefs.setString("auth_token", stored));
    EXPECT_EQ(async::blockOn(panelClient->getAuthToken()), std::nullopt) << stored;
    EXPECT_FALSE(panelClient->state().currentAuthToken) << stored;
  }
  renewPanelClient();
  // The counter-check: stored under the same name but sealed with the right key, the token reads
  // back. The empty results above therefore come from the failed decryption and not from a wrong
  // preference name.
  async::blockOn(prefs.setString("auth_token", client::CryptoHelper::encryptLocal("tok", key)));
  EXPECT_EQ(async::blockOn(panelClient->getAuthToken()), "tok");
}

}  // namespace

}  // namespace session_test
