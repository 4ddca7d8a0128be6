/*
 * Sends requests through a panel client to a fake panel on loopback and checks what goes over the
 * wire and what callers get back: paths, headers, the stored token, encrypted bodies, error texts,
 * refusals and time limits. PanelTest supplies the client, the server and a virtual clock. Its
 * configure starts from the default values on each call, so settings from an earlier call are
 * dropped unless repeated, while the client's state, such as token and route, stays. Simple calls
 * run to their end with blockOn. The timing tests instead start calls in a Scope, pump until the
 * wanted point is reached, and then advance the clock by hand.
 */
#include <gtest/gtest.h>

#include "app_info/app_info.h"
#include "client/services/crypto_helper.h"
#include "client/services/pref_keys.h"
#include "client/services/session_state.h"
#include "panel_fixture.h"

using panel_test::PanelTest;
using test_http::FakeHttpServer;
using test_http::SeenRequest;

namespace {

// A failure step that only counts and keeps the failure's options (a plain coroutine function:
// the step outlives no capture).
async::Task<std::optional<http::Response>> record(int* count, std::vector<http::Options>* options,
                                                  http::Options seen) {
  // count and options point at the test's own variables, which must outlive the client's use of
  // the step. The empty result offers no replacement response, so the failure still reaches the
  // caller.
  ++*count;
  if (options) options->push_back(std::move(seen));
  co_return std::nullopt;
}

client::RequestErrorStep recordInto(int* count, std::vector<http::Options>* options) {
  // The lambda is no coroutine itself: it copies the options out of the error and hands them over
  // by value, so the coroutine's frame owns them even if the error is gone when it runs.
  return [count, options](http::Error& e) { return record(count, options, e.request.options); };
}

http::Error failureOfApi(async::Task<http::Response> task) { return http_test::failureOf(std::move(task)); }

TEST_F(PanelTest, ApiPrefixTable) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "api/v1/"}, {"", ""},           {"///", ""},        {"/3b70fc18", "3b70fc18/"},
      {"3b70fc18", "3b70fc18/"}, {"/3b70fc18/", "3b70fc18/"}, {"//a/b//", "a/b/"},
  };
  // A missing key and an empty value differ: the first gives the default api/v1/, the second no
  // prefix at all. Outer slashes are dropped and one is put at the end, so "//a/b//" becomes
  // "a/b/".
  for (const auto& [value, prefix] : cases) {
    // The defaults of configure include an api_prefix, so leaving the key out of the changes would
    // not make it absent; removeKey has to take it away.
    if (value) configure({{"api_prefix", *value}});
    else removeKey("api_prefix");
    EXPECT_EQ(client::detail::_apiPrefix(parts()), prefix) << value.value_or("(absent)");
  }
  // The empty prefix: base URL, one slash, the path.
  configure({{"api_prefix", "/"}});
  // The route probe moves with the prefix. The fixture answers it only under the usual prefix, so
  // without this reply the search would find no route and user/info would not be sent.
  panel->reply("/guest/comm/config", 200, "application/json", R"({"data":{}})");
  panel->reply("/user/info", 200, "application/json", R"({"data":{}})");
  async::blockOn(panelClient->api().get("user/info"));
  EXPECT_EQ(panel->hits("/user/info"), 1);
}

TEST_F(PanelTest, HeadersCarryTheUserAgentAndTheRawToken) {
  panel->reply(path("user/info"), 200, "application/json", R"({"data":{}})");
  async::blockOn(panelClient->api().get("user/info"));
  async::blockOn(panelClient->saveAuthToken("tok en=1"));
  async::blockOn(panelClient->api().get("user/info"));
  // The two calls are picked from the end of the list because the first one also sent a route
  // probe, which stands before it. The space and the equals sign in the token show that it is sent
  // unescaped and without a scheme word.
  const auto& seen = panel->requests();
  ASSERT_EQ(seen.back().path, path("user/info"));
  const SeenRequest& before = seen[seen.size() - 2];
  const SeenRequest& after = seen.back();
  EXPECT_EQ(before.headers.count("authorization"), 0u);
  EXPECT_EQ(after.headers.at("authorization"), "tok en=1");
  const std::string agent = after.headers.at("user-agent");
  // rfind with position 0 tests for a prefix; what follows "linux " depends on the machine running
  // the test and is left open.
  EXPECT_EQ(agent.rfind("UA-TEST/v" + app_info::version() + " linux ", 0), 0u) << agent;
  EXPECT_EQ(agent, *panelClient->state().cachedUserAgent);

  // Stored in the local format, read back after a restart, and a plain stored value is the token.
  const auto stored = prefs.find(client::prefkeys::authToken);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->rfind("f1:", 0), 0u);
  // Dropping the copy in memory forces getAuthToken back to the preferences, as after a restart.
  // Without this the next check would pass on the remembered token and prove nothing about the
  // stored one.
  panelClient->state().currentAuthToken.reset();
  EXPECT_EQ(async::blockOn(panelClient->getAuthToken()), "tok en=1");
  async::blockOn(prefs.set(client::prefkeys::authToken, "legacy-token"));
  panelClient->state().currentAuthToken.reset();
  EXPECT_EQ(async::blockOn(panelClient->getAuthToken()), "legacy-token");
  // getAuthToken falls back from memory to the preferences, so an empty result here needs both
  // copies to be gone.
  async::blockOn(panelClient->clearAuthToken());
  EXPECT_FALSE(async::blockOn(panelClient->getAuthToken()));
}

TEST_F(PanelTest, OsVersionIsTheFirstVersionNumber) {
  // The number ends at the hyphen, so the build suffix is left out, and the later 6.1.76 is
  // ignored. Text without digits comes back unchanged, as the last case shows.
  EXPECT_EQ(client::detail::_getOsVersion("Linux 6.1.0-18-amd64 #1 SMP Debian 6.1.76-1"), "6.1.0");
  EXPECT_EQ(client::detail::_getOsVersion("Linux 5.15 generic"), "5.15");
  EXPECT_EQ(client::detail::_getOsVersion("no digits"), "no digits");
}

TEST_F(PanelTest, EncryptedBodiesRoundTrip) {
  const std::string secret = "s3cret-pass";
  configure({{"api_encrypt", "true"}, {"api_secret", secret}});
  std::vector<std::string> plainBodies;
  // Builds a handler that records the decrypted request body and answers with an encrypted one.
  // The answer is captured by value because the handler runs after this call has returned;
  // plainBodies and secret are references to the test's variables, which live until its end.
  const auto encryptedAnswer = [&](std::string answer) {
    return [&, answer](SoupServerMessage* m, const SeenRequest& r) {
      plainBodies.push_back(r.body.empty() ? "" : client::CryptoHelper::decrypt(r.body, secret));
      FakeHttpServer::respond(m, 200, "text/plain", client::CryptoHelper::encrypt(answer, secret));
    };
  };
  panel->route(path("user/order/save"), encryptedAnswer(R"({"data":"T123"})"));
  panel->route(path("user/info"), encryptedAnswer(R"({"data":{"email":"a@b.c"}})"));
  // With encryption switched on, a panel may still answer in plain text. Such a body is read as it
  // stands, and an empty one stays an empty string instead of turning into an error.
  panel->reply(path("user/plain"), 200, "text/plain", R"({"data":1})");
  panel->reply(path("user/empty"), 200, "text/plain", "");
  // The refusal is encrypted as well: its message can be read only if error bodies are decrypted
  // just like those of successful answers.
  panel->route(path("user/refused"), [&](SoupServerMessage* m, const SeenRequest&) {
    FakeHttpServer::respond(m, 422, "text/plain", client::CryptoHelper::encrypt(R"({"message":"no such plan"})", secret));
  });

  auto saved = async::blockOn(panelClient->api().post("user/order/save", nlohmann::json({{"plan_id", 3}})));
  EXPECT_EQ(client::extractData(saved), "T123");
  EXPECT_EQ(plainBodies.back(), R"({"plan_id":3})");
  EXPECT_EQ(panel->requests().back().headers.at("content-type"), "text/plain");
  EXPECT_EQ(panel->requests().back().body.find("plan_id"), std::string::npos) << "the body goes encrypted";

  async::blockOn(panelClient->api().post("user/order/save", nlohmann::json("a text body")));
  EXPECT_EQ(plainBodies.back(), "a text body");  // taken as it is, not JSON-encoded first

  auto info = async::blockOn(panelClient->api().get("user/info"));
  EXPECT_EQ(panel->requests().back().body, "");  // no body: nothing to encrypt
  EXPECT_EQ(info.body, nlohmann::json({{"data", {{"email", "a@b.c"}}}}));
  EXPECT_EQ(async::blockOn(panelClient->api().get("user/plain")).body, nlohmann::json({{"data", 1}}));
  EXPECT_EQ(async::blockOn(panelClient->api().get("user/empty")).body, "");
  const auto refused = failureOfApi(panelClient->api().post("user/refused", nlohmann::json::object()));
  EXPECT_EQ(panelClient->extractErrorMessage(refused, "fallback"), "no such plan");

  // Two salts: the same body never looks the same on the wire.
  const auto a = client::CryptoHelper::encrypt("x", secret);
  EXPECT_NE(a, client::CryptoHelper::encrypt("x", secret));
}

TEST_F(PanelTest, EncryptionNeedsTheExactSwitchAndASecret) {
  panel->reply(path("user/echo"), 200, "application/json", R"({"data":2})");
  // Each pair meets one of the two conditions and breaks the other. The body must then go out as
  // plain JSON.
  for (const auto& [flag, secret] : {std::pair<std::string, std::string>{"true", ""}, {"TRUE", "s"}}) {
    configure({{"api_encrypt", flag}, {"api_secret", secret}});
    EXPECT_FALSE(client::detail::_apiEncrypt(parts()));
    async::blockOn(panelClient->api().post("user/echo", nlohmann::json({{"k", 1}})));
    EXPECT_EQ(panel->requests().back().body, R"({"k":1})");
  }
}

TEST_F(PanelTest, ExtractErrorMessageTable) {
  http::Request request;
  request.method = "POST";
  request.path = "http://127.0.0.1/x";
  // Builds an error of the given kind. A body brings a response with status 422 along, whatever
  // the kind; without a body there is no response, as when the connection itself fails.
  const auto failure = [&](http::ErrorKind kind, std::optional<nlohmann::json> body) {
    std::optional<http::Response> response;
    if (body) {
      response = http::Response{};
      response->status = 422;
      response->body = *body;
    }
    return http::Error(kind, request, "", response);
  };
  using K = http::ErrorKind;
  // Echoing the key makes each looked-up text distinct from the others and from "fallback". It
  // must be set before the two texts below are fetched.
  parts().textLookup = [](const std::string& key) { return "text of " + key; };
  const std::string timeout = panelClient->lookUpText("network.timeout");
  const std::string unreachable = panelClient->lookUpText("network.unreachable");
  struct Case {
    http::Error error;
    std::string expected;
  };
  // Field errors come first, trimmed, with blank or non-text entries skipped, one to a line:
  // "taken", "  " and "too short" give two lines. If none remain, a message that is not blank is
  // used untrimmed. A body that arrived as text is parsed for the same fields. What the panel says
  // also beats the kind of error, so a receive timeout with a message shows that message; the
  // network texts serve failures without a body.
  const Case cases[] = {
      {failure(K::badResponse, nlohmann::json::parse(
                                   R"({"errors":{"email":["taken","  "],"name":"too short"},"message":"ignored"})")),
       "taken\ntoo short"},
      {failure(K::badResponse, nlohmann::json::parse(R"({"errors":{},"message":"  "})")), "fallback"},
      {failure(K::badResponse, nlohmann::json(R"({"message":"from a text body"})")), "from a text body"},
      {failure(K::badResponse, nlohmann::json::parse(R"({"message":" kept as it stands "})")), " kept as it stands "},
      {failure(K::badResponse, nlohmann::json::parse(R"({"errors":{"a":[1,null]},"message":"msg"})")), "msg"},
      {failure(K::badResponse, nlohmann::json::array({"list"})), "fallback"},
      {failure(K::badResponse, nlohmann::json("not json")), "fallback"},
      {failure(K::receiveTimeout, nlohmann::json::parse(R"({"message":"panel says"})")), "panel says"},
      {failure(K::connectionTimeout, std::nullopt), timeout},
      {failure(K::sendTimeout, std::nullopt), timeout},
      {failure(K::receiveTimeout, std::nullopt), timeout},
      {failure(K::connectionError, std::nullopt), unreachable},
      {failure(K::badCertificate, std::nullopt), "fallback"},
      {failure(K::unknown, std::nullopt), "fallback"},
  };
  EXPECT_EQ(timeout, "text of network.timeout");
  for (const auto& c : cases) EXPECT_EQ(panelClient->extractErrorMessage(c.error, "fallback"), c.expected) << c.error.what();
  EXPECT_EQ(panelClient->extractErrorMessage(std::runtime_error("other"), "fallback"), "fallback");
  EXPECT_EQ(panelClient->extractErrorMessage(std::exception_ptr(), "fallback"), "fallback");
  // Offline mode changes the text of a connection error but not that of a timeout.
  panelClient->state().offlineMode = true;
  EXPECT_EQ(panelClient->extractErrorMessage(failure(K::connectionError, std::nullopt), "fallback"),
            panelClient->lookUpText("network.offline_mode"));
  EXPECT_EQ(panelClient->extractErrorMessage(failure(K::receiveTimeout, std::nullopt), "fallback"), timeout);
}

TEST_F(PanelTest, ExtractDataOnlyFromObjects) {
  http::Response response;
  response.body = nlohmann::json::parse(R"({"data":{"a":1}})");
  EXPECT_EQ(client::extractData(response), nlohmann::json({{"a", 1}}));
  response.body = nlohmann::json::parse(R"({"data":null})");
  // A data field holding null is present and yields JSON null. That differs from the bodies below,
  // which have no data field and yield no value.
  EXPECT_EQ(client::extractData(response), nlohmann::json());
  for (const auto& body : {nlohmann::json::parse(R"({"other":1})"), nlohmann::json::array({1}), nlohmann::json("t")}) {
    response.body = body;
    EXPECT_FALSE(client::extractData(response)) << body.dump();
  }
}

TEST_F(PanelTest, RefusalsNeverReachTheFailureStep) {
  int failureSteps = 0;
  parts().errorStep = recordInto(&failureSteps, nullptr);
  panelClient->state().offlineMode = true;
  // The offline refusal comes before any route search. The fake panel is still configured as the
  // fallback at this point, yet the check below finds that it saw no request, not even a probe.
  auto offline = failureOfApi(panelClient->api().get("user/info"));
  EXPECT_EQ(offline.kind, http::ErrorKind::connectionError);
  EXPECT_EQ(offline.message, "offline mode");
  EXPECT_FALSE(offline.response);
  panelClient->state().offlineMode = false;

  // Taking the fallback away leaves the search without an address to try, so the call fails before
  // anything is sent.
  configure({{"fallback_api", ""}});
  auto noRoute = failureOfApi(panelClient->api().get("user/info"));
  EXPECT_EQ(noRoute.message, "no reachable API");
  EXPECT_EQ(panelClient->extractErrorMessage(noRoute, "f"), panelClient->lookUpText("network.unreachable"));
  EXPECT_EQ(failureSteps, 0);
  EXPECT_TRUE(panel->requests().empty());

  // A real failure does reach it, with the route it was sent to (once the cool-down after the
  // failed search is over).
  configure({});
  clock->advance(std::chrono::seconds(15));
  panel->reply(path("user/gone"), 500, "text/plain", "");
  std::vector<http::Options> seen;
  parts().errorStep = recordInto(&failureSteps, &seen);
  failureOfApi(panelClient->api().get("user/gone"));
  ASSERT_EQ(seen.size(), 1u);
  // The step receives the base URL the request went to, so it can tell which route failed even if
  // the active one has changed since.
  EXPECT_EQ(seen[0].at(client::kOptionRoute), panel->url());
}

TEST_F(PanelTest, CheckLoginStatusCases) {
  std::vector<http::Options> failureOptions;
  int failures = 0;
  parts().errorStep = recordInto(&failures, &failureOptions);
  EXPECT_EQ(async::blockOn(panelClient->checkLoginStatus()), client::LoginStatus::loggedOut);
  EXPECT_TRUE(panel->requests().empty());  // no token: no request at all

  async::blockOn(panelClient->saveAuthToken("t"));
  // Only 200 counts as signed in among these: 204 is a success too, but has no user data. 401 and
  // 403 mean the panel refused the token, while 502 says nothing about the token and must not read
  // as signed out.
  const std::pair<int, client::LoginStatus> cases[] = {
      {200, client::LoginStatus::loggedIn},
      {204, client::LoginStatus::loggedOut},
      {401, client::LoginStatus::loggedOut},
      {403, client::LoginStatus::loggedOut},
      {502, client::LoginStatus::unreachable},
  };
  for (const auto& [status, expected] : cases) {
    panel->reply(path("user/info"), status, "application/json", status == 204 ? "" : R"({"data":{}})");
    EXPECT_EQ(client::toString(async::blockOn(panelClient->checkLoginStatus())), client::toString(expected)) << status;
  }
  ASSERT_FALSE(failureOptions.empty());
  // The check judges 401 and 403 itself, so its requests carry the mark that keeps the session
  // check out of their failures.
  for (const auto& options : failureOptions) EXPECT_EQ(options.at(client::kOptionSkipSessionCheck), true);

  const auto before = panel->requests().size();
  panelClient->state().offlineMode = true;
  // The token is still stored here, so the answer is unreachable and not loggedOut, and it is
  // given without a request.
  EXPECT_EQ(async::blockOn(panelClient->checkLoginStatus()), client::LoginStatus::unreachable);
  EXPECT_EQ(panel->requests().size(), before);
}

TEST_F(PanelTest, ReceiveLimitOfTheApiClient) {
  panel->holdAnswers(path("user/info"));
  const auto& held = panel->held();
  async::Scope scope;
  auto outcome = http_test::startIn(scope, panelClient->api().get("user/info"));
  // The request has to reach the server before the clock moves. Advanced earlier, the ten seconds
  // could pass before the wait for the answer has begun, and the receive limit would not be what
  // ends the call.
  ASSERT_TRUE(async::pumpUntil([&] { return !held.empty(); }));
  clock->advance(std::chrono::seconds(10));
  ASSERT_TRUE(async::pumpUntil([&] { return outcome->done; }));
  const auto error = http_test::errorOf(outcome->error);
  EXPECT_EQ(error.kind, http::ErrorKind::receiveTimeout);
  EXPECT_EQ(panelClient->extractErrorMessage(error, "f"), panelClient->lookUpText("network.timeout"));
}

}  // namespace

namespace {

TEST_F(PanelTest, SignInWaitsForARunningSearchAtMostFiveSeconds) {
  // A search kept running by resolvers that never answer (the last one starts at 4 s and gives
  // up at 9 s), while a route is still active.
  test_http::FakeHttpServer doh;
  std::vector<std::string> resolvers;
  for (int i = 0; i < 5; ++i) {
    doh.holdAnswers("/r" + std::to_string(i));
    resolvers.push_back(doh.url() + "/r" + std::to_string(i));
  }
  useResolvers(resolvers);
  configure({{"dns_api_list", "routes.example"}, {"fallback_api", ""}});
  // The active route is set by hand because the search cannot produce one, and the login needs
  // somewhere to go once it stops waiting.
  panelClient->state().activeApiBase = panel->url();
  panel->reply(path("passport/auth/login"), 200, "application/json", R"({"data":{"auth_data":"x"}})");

  async::Scope scope;
  auto check = http_test::startIn(scope, panelClient->revalidateApiRoute());
  // On the virtual clock the search starts at 0 s and the login at 0.5 s. The next step leads to
  // 5.4 s, when the login has waited 4.9 s and must still be held back; 100 ms more makes exactly
  // five seconds and lets it go. The half second in between shows that the limit counts from the
  // login and not from the start of the search.
  clock->advance(std::chrono::milliseconds(500));
  auto login = http_test::startIn(scope, panelClient->api().post("passport/auth/login", nlohmann::json::object()));
  clock->advance(std::chrono::milliseconds(4900));
  EXPECT_FALSE(async::pumpUntil([&] { return login->done; }, std::chrono::milliseconds(50)));
  EXPECT_EQ(panel->hits(path("passport/auth/login")), 0);
  clock->advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(async::pumpUntil([&] { return login->done; }));
  EXPECT_EQ(login->value->status, 200);  // sent to the route still active
  EXPECT_FALSE(check->done);             // without the search's result
  // This leads to 10.5 s, past the 9 s at which the last resolver gives up, so the search can end
  // with its failure.
  clock->advance(std::chrono::seconds(5));
  ASSERT_TRUE(async::pumpUntil([&] { return check->done; }));
  EXPECT_EQ(check->value, false);
  EXPECT_EQ(panelClient->state().activeApiBase, panel->url());  // a failed search keeps the route
}

}  // namespace

TEST_F(PanelTest, AnswersNestedBeyondTheLimitAreUnreadableAnswersNotCrashes) {
  // The brackets balance, so this is well-formed JSON and only its depth, 100000 levels, makes it
  // unreadable.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  panel->reply(path("user/getSubscribe"), 200, "application/json", R"({"data":{"token":)" + deep + "}}");
  panel->reply(path("user/refused"), 500, "application/json", R"({"message":"m","x":)" + deep + "}");
  const auto answer = async::blockOn(panelClient->api().get("user/getSubscribe"));
  EXPECT_TRUE(answer.body.is_string());  // kept as the text it is, like any body that is no JSON
  EXPECT_FALSE(client::extractData(answer));
  EXPECT_FALSE(client::detail::_bodyAsMap(answer.body));
  const auto refused = failureOfApi(panelClient->api().get("user/refused"));
  // The message "m" stands at the top level, before the deep part, but the body is rejected as a
  // whole, so not even that is picked out.
  EXPECT_EQ(panelClient->extractErrorMessage(refused, "fallback"), "fallback");

  const std::string secret = "s3cret-pass";
  configure({{"api_encrypt", "true"}, {"api_secret", secret}});
  // The same answer is sent encrypted, because decrypted text must be held to the same depth limit
  // as a plain body.
  panel->reply(path("user/getSubscribe"), 200, "text/plain",
               client::CryptoHelper::encrypt(R"({"data":{"token":)" + deep + "}}", secret));
  const auto decrypted = async::blockOn(panelClient->api().get("user/getSubscribe"));
  EXPECT_TRUE(decrypted.body.is_string());
  EXPECT_FALSE(client::extractData(decrypted));
}

TEST_F(PanelTest, FieldErrorsComeInThePanelsOrder) {
  // Sorted by key, as the default JSON object keeps its members, new_password would come before
  // old_password. The expected text has them the other way round, so the order must be taken from
  // the body as it was sent. The blank entry and the empty list under "a" add no lines.
  const std::string body = R"({"message":"bad","errors":{"old_password":["  wrong old "," "],"new_password":"too short","a":[]}})";
  panel->reply(path("user/changePassword"), 422, "application/json", body);
  auto plain = failureOfApi(panelClient->api().post("user/changePassword", nlohmann::json::object()));
  EXPECT_EQ(panelClient->extractErrorMessage(plain, "fallback"), "wrong old\ntoo short");

  const std::string secret = "s3cret-pass";
  configure({{"api_encrypt", "true"}, {"api_secret", secret}});
  // Encrypted, the order is known only after decryption, so it has to be carried over from the
  // decrypted text.
  panel->reply(path("user/changePassword"), 422, "text/plain", client::CryptoHelper::encrypt(body, secret));
  auto encrypted = failureOfApi(panelClient->api().post("user/changePassword", nlohmann::json::object()));
  EXPECT_EQ(panelClient->extractErrorMessage(encrypted, "fallback"), "wrong old\ntoo short");
}

TEST_F(PanelTest, FailureTextsNameThePathWithoutTheApiPrefix) {
  panel->reply(path("client/app/getVersion"), 500, "text/html", "<html>down</html>");
  const auto failed = failureOfApi(panelClient->api().get("client/app/getVersion?x=QUERY"));
  // The query is missing from the text as well as the prefix, and so is the HTML of the answer:
  // none of them should end up wherever this text is shown or logged.
  EXPECT_STREQ(failed.what(), "badResponse GET /client/app/getVersion status 500");
}

TEST_F(PanelTest, AnAbsoluteUrlNeverLeavesWithThePanelsToken) {
  test_http::FakeHttpServer other;
  other.reply("/steal", 200, "application/json", R"({"data":1})");
  // A token is saved first, so that there is one that could have gone out with the request.
  async::blockOn(panelClient->saveAuthToken("tok"));
  int failureSteps = 0;
  parts().errorStep = recordInto(&failureSteps, nullptr);
  const auto refused = failureOfApi(panelClient->api().get(other.url() + "/steal"));
  EXPECT_EQ(refused.message, "absolute URL refused");
  EXPECT_FALSE(refused.response);
  EXPECT_EQ(other.requests().size(), 0u);
  EXPECT_EQ(failureSteps, 0);
  // The refusal happens before sending and says nothing about the panel, so it must not count as
  // an unreachable server.
  EXPECT_FALSE(client::isServerUnreachable(refused));
}
