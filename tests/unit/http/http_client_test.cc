/*
 * Drives http::Client against local fake servers and checks what goes out, what comes back and how
 * each failure is reported. Plain exchanges run to their end with blockOn or failureOf. The
 * time-limit and cancellation tests instead start the exchange in a scope, pump until the peer has
 * reached a known point, and only then advance the virtual clock or cancel. That order matters,
 * since moving time too early could trip a different limit from the one under test. Interceptor
 * tests share one log, whose exact contents show which steps ran and in what order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "http_test_util.h"
#include "platform/async/clock.h"
#include "platform/async/virtual_clock.h"
#include "platform/http/cancel_token.h"
#include "platform/http/client.h"
#include "platform/http/web_socket.h"
#include "support/core/fake_http_server.h"

namespace http_client_test {

using namespace std::chrono_literals;

using http_test::failureOf;
using test_http::FakeHttpServer;

namespace {

// The whole URL goes into path, which suits clients without a baseUrl. The method is left at its
// default, GET.
http::Request get(const std::string& url) {
  http::Request request;
  request.path = url;
  return request;
}

// Notes each step it sees in a log owned by the test, which has to outlive the client. It also
// leaves a mark in the request's options, so a test can tell whether a change made by a step
// travels on to the response or the error.
class Recorder : public http::Interceptor {
 public:
  Recorder(std::string name, std::vector<std::string>* log) : _name(std::move(name)), _log(log) {}
  async::Task<void> onRequest(http::Request& request) override {
    _log->push_back(_name + ".request");
    request.options[_name] = true;
    co_return;
  }
  async::Task<void> onResponse(http::Response& response) override {
    _log->push_back(_name + ".response");
    co_return;
  }
  async::Task<std::optional<http::Response>> onError(http::Error& error) override {
    _log->push_back(_name + ".error");
    // An empty result means "not answered": the failure goes on to the next step and finally to
    // the caller.
    co_return std::nullopt;
  }

 private:
  std::string _name;
  std::vector<std::string>* _log;
};

// Fails every request before it is sent.
class Refuser : public http::Interceptor {
 public:
  async::Task<void> onRequest(http::Request& request) override {
    throw http::Error(http::ErrorKind::connectionError, request, "refused");
    // Never reached, but it makes the function a coroutine. Without it the throw would leave the
    // call itself instead of being delivered through the awaited task.
    co_return;
  }
};

// Turns a failure into a response. Status 299 is used by no fake server here, so seeing it proves
// that the answer came from this step.
class Answerer : public http::Interceptor {
 public:
  async::Task<std::optional<http::Response>> onError(http::Error& error) override {
    http::Response response;
    response.status = 299;
    response.body = "answered";
    co_return response;
  }
};

TEST(HttpClient, StepsRunInTheOrderAddedAndOptionsTravel) {
  FakeHttpServer server;
  server.reply("/ok", 200, "application/json", R"({"a":1})");
  server.reply("/bad", 500, "application/json", R"({"message":"boom"})");
  std::vector<std::string> log;
  http::Client client({});
  client.addInterceptor(std::make_shared<Recorder>("first", &log));
  client.addInterceptor(std::make_shared<Recorder>("second", &log));

  auto request = get(server.url() + "/ok");
  request.options["mine"] = "kept";
  const auto response = async::blockOn(client.send(request));
  EXPECT_EQ(response.body, nlohmann::json({{"a", 1}}));
  EXPECT_EQ(response.request.options.at("mine"), "kept");
  // The mark was set by a step, not by the caller, so the response carries the request as the
  // steps left it.
  EXPECT_EQ(response.request.options.at("second"), true);
  EXPECT_EQ(log, (std::vector<std::string>{"first.request", "second.request", "first.response", "second.response"}));

  log.clear();
  auto failing = get(server.url() + "/bad");
  failing.options["mine"] = "kept";
  const auto error = failureOf(client.send(failing));
  EXPECT_EQ(error.kind, http::ErrorKind::badResponse);
  ASSERT_TRUE(error.response);
  EXPECT_EQ(error.response->status, 500);
  EXPECT_EQ(error.response->body, nlohmann::json({{"message", "boom"}}));
  // An error holds two requests: request, which went through the steps, and original, without
  // their marks.
  EXPECT_EQ(error.request.options.at("mine"), "kept");
  EXPECT_EQ(error.original.options.count("first"), 0u);  // as the caller gave it
  EXPECT_EQ(log, (std::vector<std::string>{"first.request", "second.request", "first.error", "second.error"}));
}

TEST(HttpClient, ARefusalSkipsFailureStepsAndAFailureStepMayAnswer) {
  FakeHttpServer server;
  server.reply("/bad", 503, "text/plain", "down");
  std::vector<std::string> log;
  {
    http::Client client({});
    client.addInterceptor(std::make_shared<Recorder>("first", &log));
    client.addInterceptor(std::make_shared<Refuser>());
    client.addInterceptor(std::make_shared<Recorder>("last", &log));
    // The refusal comes from within the request steps. "first" had already run but is not told of
    // the error, "last" is not reached, and nothing arrives at the server.
    const auto error = failureOf(client.send(get(server.url() + "/bad")));
    EXPECT_EQ(error.message, "refused");
    EXPECT_EQ(log, (std::vector<std::string>{"first.request"}));
    EXPECT_EQ(server.requests().size(), 0u);
  }
  log.clear();
  http::Client client({});
  client.addInterceptor(std::make_shared<Answerer>());
  // Added after the Answerer, so it still sees the request go out. The 503 is answered before its
  // turn, and it gets neither an error nor a response call.
  client.addInterceptor(std::make_shared<Recorder>("after", &log));
  const auto response = async::blockOn(client.send(get(server.url() + "/bad")));
  EXPECT_EQ(response.status, 299);
  EXPECT_EQ(log, (std::vector<std::string>{"after.request"}));  // no failure step after the answer
}

TEST(HttpClient, FailureTextNamesKindMethodPathAndStatusOnly) {
  FakeHttpServer server;
  server.reply("/secret/path", 403, "application/json", R"({"message":"ANSWER-SECRET"})");
  http::Client client({});
  // Secrets are placed in the URL's query, the query map, a header, the body and the server's
  // answer, so a leak from any of them would alter the exact text compared below.
  http::Request request = get(server.url() + "/secret/path?token=QUERY-SECRET");
  request.method = "POST";
  request.query = {{"key", "PARAM-SECRET"}};
  request.headers.set("Authorization", "HEADER-SECRET");
  request.body = "BODY-SECRET";
  const auto error = failureOf(client.send(request));
  EXPECT_STREQ(error.what(), "badResponse POST /secret/path status 403");
  // The query written in the URL comes first and the query map is appended with "&", so the
  // secrets were really sent and are missing only from the error text.
  EXPECT_EQ(server.requests().at(0).query, "token=QUERY-SECRET&key=PARAM-SECRET");

  // Nothing listens on this port, so there is no response and the text ends after the path, with
  // no status.
  const auto refused = failureOf(client.send(get("http://127.0.0.1:" + std::to_string(test_http::closedPort()) +
                                                 "/x?token=QUERY-SECRET")));
  EXPECT_EQ(refused.kind, http::ErrorKind::connectionError);
  EXPECT_STREQ(refused.what(), "connectionError GET /x");
}

TEST(HttpClient, AnswersAreJsonOrText) {
  FakeHttpServer server;
  struct Case {
    const char* contentType;
    const char* body;
    http::ResponseType type;
    nlohmann::json expected;
  };
  // Parsing needs both a JSON content type (parameters and a "+json" suffix count) and
  // ResponseType::json. A body that is empty or does not parse comes back as a string, not as a
  // failure. For text, an invalid byte such as \xff becomes the replacement character ef bf bd,
  // while bytes stay as they are.
  const Case cases[] = {
      {"application/json", R"([1,2])", http::ResponseType::json, nlohmann::json::array({1, 2})},
      {"application/json; charset=utf-8", R"({"a":"b"})", http::ResponseType::json, {{"a", "b"}}},
      {"application/problem+json", R"({"a":1})", http::ResponseType::json, {{"a", 1}}},
      {"text/plain", R"({"a":1})", http::ResponseType::json, R"({"a":1})"},
      {"application/json", "not json", http::ResponseType::json, "not json"},
      {"application/json", R"({"a":1})", http::ResponseType::text, R"({"a":1})"},
      {"application/json", "", http::ResponseType::json, ""},
      {"text/plain", "bad \xff utf8", http::ResponseType::text, "bad \xef\xbf\xbd utf8"},
      {"application/octet-stream", "SRS\x01\x8b\xff\xfe", http::ResponseType::bytes, "SRS\x01\x8b\xff\xfe"},
  };
  http::Client client({});
  for (const auto& c : cases) {
    // The same path gets a new reply in each round, so one client serves every case.
    server.reply("/x", 200, c.contentType, c.body);
    auto request = get(server.url() + "/x");
    request.responseType = c.type;
    const auto response = async::blockOn(client.send(request));
    EXPECT_EQ(response.body, c.expected) << c.contentType << " " << c.body;
  }
}

TEST(HttpClient, BodiesAndHeadersGoOutAsGiven) {
  FakeHttpServer server;
  server.reply("/echo", 200, "text/plain", "ok");
  http::ClientOptions options;
  // The base ends in a slash and the path has none, so "echo" has to reach the server as /echo.
  options.baseUrl = server.url() + "/";
  options.headers.set("X-Default", "d");
  http::Client client(options);
  http::Request json;
  json.method = "POST";
  json.path = "echo";
  json.body = nlohmann::json({{"k", "v"}});
  async::blockOn(client.send(json));
  // Copies the method and path of the first request; just the body and headers differ.
  http::Request text = json;
  text.body = "plain";
  text.headers.set("Content-Type", "text/x-own");
  // Spelled in lower case on purpose: it has to replace the client's X-Default, since header names
  // ignore case.
  text.headers.set("x-default", "mine");
  async::blockOn(client.send(text));
  const auto& seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, R"({"k":"v"})");
  // No content type was given for the JSON body, so the client supplied it. The second request's
  // own value is kept.
  EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(seen[0].headers.at("x-default"), "d");
  EXPECT_EQ(seen[1].body, "plain");
  EXPECT_EQ(seen[1].headers.at("content-type"), "text/x-own");
  EXPECT_EQ(seen[1].headers.at("x-default"), "mine");
}

// Puts the async code on a clock that moves only when a test advances it, so limits of 10 s are
// tested without waiting. Passing nullptr in TearDown takes the clock out again before other tests
// run.
class VirtualTime : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
  }
  void TearDown() override { async::setClock(nullptr); }
  std::shared_ptr<async::VirtualClock> clock;
};

// All three limits are equal, so the elapsed time cannot tell them apart; the error kind has to
// show which one ended the exchange.
http::ClientOptions limited() {
  http::ClientOptions options;
  options.connectTimeout = 10s;
  options.sendTimeout = 10s;
  options.receiveTimeout = 10s;
  return options;
}

TEST_F(VirtualTime, ReceiveLimitAgainstAServerThatDoesNotAnswer) {
  FakeHttpServer server;
  server.holdAnswers("/slow");
  // A reference, not a copy, so that requests arriving later are seen by the pump below.
  const auto& held = server.held();
  http::Client client(limited());
  async::Scope scope;
  auto outcome = http_test::startIn(scope, client.send(get(server.url() + "/slow")));
  // Waits until the server holds the request: from here on only the answer is missing, and the
  // receive limit is the one that counts.
  ASSERT_TRUE(async::pumpUntil([&] { return !held.empty(); }));
  clock->advance(9s);
  // At 9 s the exchange must still be open. The pump is kept short because it is expected to run
  // out; one more second then reaches the 10 s limit.
  EXPECT_FALSE(async::pumpUntil([&] { return outcome->done; }, 50ms));
  clock->advance(1s);
  ASSERT_TRUE(async::pumpUntil([&] { return outcome->done; }));
  EXPECT_EQ(http_test::errorOf(outcome->error).kind, http::ErrorKind::receiveTimeout);
}

TEST_F(VirtualTime, ConnectLimitAgainstAStalledHandshake) {
  test_http::SilentListener listener;
  http::Client client(limited());
  async::Scope scope;
  auto outcome = http_test::startIn(scope, client.send(get("https://127.0.0.1:" + std::to_string(listener.port()) + "/")));
  // The TCP connection is accepted but the TLS handshake gets no reply. The connect limit
  // therefore has to cover the handshake as well.
  ASSERT_TRUE(async::pumpUntil([&] { return listener.accepted() > 0; }));
  clock->advance(10s);
  ASSERT_TRUE(async::pumpUntil([&] { return outcome->done; }));
  EXPECT_EQ(http_test::errorOf(outcome->error).kind, http::ErrorKind::connectionTimeout);
}

TEST_F(VirtualTime, SendLimitAgainstAPeerThatStopsReading) {
  test_http::SilentListener listener(16);
  http::Client client(limited());
  http::Request upload = get("http://127.0.0.1:" + std::to_string(listener.port()) + "/upload");
  upload.method = "POST";
  upload.body = std::string(48 * 1024 * 1024, 'x');  // far more than the socket buffers hold
  async::Scope scope;
  auto outcome = http_test::startIn(scope, client.send(upload));
  // The listener takes 16 bytes and then stops reading. Waiting for them shows that the connection
  // is up and sending has begun, so the stall counts against the send limit and not the connect
  // limit.
  ASSERT_TRUE(async::pumpUntil([&] { return listener.bytesRead() >= 16; }));
  clock->advance(10s);
  ASSERT_TRUE(async::pumpUntil([&] { return outcome->done; }));
  EXPECT_EQ(http_test::errorOf(outcome->error).kind, http::ErrorKind::sendTimeout);
}

TEST_F(VirtualTime, CancelTokenAndScopeStop) {
  FakeHttpServer server;
  server.holdAnswers("/slow");
  const auto& held = server.held();
  http::Client client(limited());
  auto token = std::make_shared<http::CancelToken>();
  auto request = get(server.url() + "/slow");
  // Both exchanges below are sent from this one request, so a single cancel() has to end them
  // both.
  request.cancelToken = token;
  async::Scope scope;
  auto first = http_test::startIn(scope, client.send(request));
  auto second = http_test::startIn(scope, client.send(request));
  ASSERT_TRUE(async::pumpUntil([&] { return held.size() == 2; }));
  token->cancel();
  ASSERT_TRUE(async::pumpUntil([&] { return first->done && second->done; }));
  EXPECT_EQ(http_test::errorOf(first->error).kind, http::ErrorKind::cancel);
  EXPECT_EQ(http_test::errorOf(second->error).kind, http::ErrorKind::cancel);

  // A scope of its own, so that cancelling it touches just the third exchange. Held requests stay
  // listed after their exchange is cancelled, hence the count of 3.
  async::Scope other;
  auto third = http_test::startIn(other, client.send(get(server.url() + "/slow")));
  ASSERT_TRUE(async::pumpUntil([&] { return held.size() == 3; }));
  other.cancel();
  ASSERT_TRUE(async::pumpUntil([&] { return third->done; }));
  // The two ways of stopping differ: a token ends the exchange with an http::Error of kind cancel,
  // while a cancelled scope ends it with async::Cancelled.
  EXPECT_THROW(std::rethrow_exception(third->error), async::Cancelled);
}

TEST(HttpClient, ProxyIsExplicitPerClient) {
  FakeHttpServer target;
  target.reply("/where", 200, "text/plain", "direct");
  FakeHttpServer proxy;
  proxy.reply("/where", 200, "text/plain", "proxied");
  // The environment's proxy must not matter to a direct client.
  g_setenv("http_proxy", proxy.url().c_str(), TRUE);
  g_setenv("HTTP_PROXY", proxy.url().c_str(), TRUE);
  http::Client direct({});
  EXPECT_EQ(async::blockOn(direct.send(get(target.url() + "/where"))).body, "direct");
  // Environment variables belong to the whole process, so they are removed before the proxied
  // client is made. It can then have its proxy only from its options.
  g_unsetenv("http_proxy");
  g_unsetenv("HTTP_PROXY");

  http::ClientOptions viaProxy;
  viaProxy.proxy = http::Proxy::localHttp(static_cast<uint16_t>(proxy.port()));
  http::Client proxied(viaProxy);
  // Names under .invalid never resolve, so an answer proves that the client left the host name to
  // the proxy, which sees it in the Host header.
  EXPECT_EQ(async::blockOn(proxied.send(get("http://panel.invalid/where"))).body, "proxied");
  EXPECT_EQ(proxy.hits("/where"), 1);
  EXPECT_EQ(proxy.requests().at(0).headers.at("host"), "panel.invalid");
  EXPECT_EQ(target.hits("/where"), 1);
}

TEST(HttpClient, WebSocketEchoesText) {
  FakeHttpServer server;
  server.echoWebSocket("/ws");
  server.reply("/plain", 200, "text/plain", "no upgrade");
  http::Client client({});
  auto socket = async::blockOn(http::WebSocket::connect(client, get("ws://127.0.0.1:" + std::to_string(server.port()) + "/ws")));
  std::vector<std::string> received;
  socket->onMessage([&](const std::string& text) { received.push_back(text); });
  socket->send("ping");
  socket->send("{\"up\":1}");
  // Messages arrive through the callback while the loop is pumped, and have to come back in the
  // order sent.
  ASSERT_TRUE(async::pumpUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received, (std::vector<std::string>{"ping", "{\"up\":1}"}));
  bool closed = false;
  // Registered before close(), so that the notice cannot be missed.
  socket->onClosed([&] { closed = true; });
  socket->close();
  ASSERT_TRUE(async::pumpUntil([&] { return closed; }));

  // The server answers 200 but does not upgrade. For a WebSocket that is a failure too, reported
  // as badResponse.
  const auto refused = failureOf(http::WebSocket::connect(client, get("ws://127.0.0.1:" + std::to_string(server.port()) + "/plain")));
  EXPECT_EQ(refused.kind, http::ErrorKind::badResponse);
}

}  // namespace

}  // namespace http_client_test
