/*
 * Runs the IP location lookup against an in-process fake HTTP server that plays the proxy and
 * answers for both lookup services. Tests script the answers at /json/ for the first service and
 * /geoip for the second, then check the location found and which paths were hit. The fixture
 * installs a virtual clock, so a limit measured on it runs out only when a test advances it.
 */
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/services/ip_location.h"
#include "client/services/log_buffer.h"
#include "platform/async/clock.h"
#include "platform/async/run.h"
#include "platform/async/scope.h"
#include "platform/async/virtual_clock.h"
#include "support/core/fake_http_server.h"
#include "support/core/test_log.h"

namespace ip_location_test {

using namespace std::chrono_literals;

namespace {

using client::IpLocation;
using client::IpLocationService;
using test_http::FakeHttpServer;

// The second service names its members differently from the first: ip, latitude and longitude
// against query, lat and lon. The city Tokyo is what tests look for to tell that this answer was
// used.
constexpr const char* kSecondAnswer =
    R"({"ip":"203.0.113.9","latitude":35.5,"longitude":139.25,"country":"Japan","city":"Tokyo"})";

// The fake proxy answers for both services itself: the test reaches nothing beyond loopback.
class IpLocationTest : public ::testing::Test {
 protected:
  // Only /geoip gets a default answer here; a test that wants the first service to answer sets
  // /json/ itself. The log buffer is emptied so that logMentions sees nothing from earlier tests.
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    proxy.reply("/geoip", 200, "application/json", kSecondAnswer);
    test_log::buffer().clear();
  }
  void TearDown() override {
    async::setClock(nullptr);
  }
  // Blocks until the lookup has ended, so it cannot serve a test that must act while the lookup is
  // still running; that one uses a Scope instead.
  std::optional<IpLocation> fetch() { return async::blockOn(service.fetch(int(proxy.port()))); }
  bool logMentions(const std::string& text) const {
    for (const auto& entry : test_log::buffer().entries()) {
      if (entry.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::shared_ptr<async::VirtualClock> clock;
  FakeHttpServer proxy;
  // Host names under .invalid never resolve, so an answer can only have come by way of the proxy.
  const IpLocationService service{{"http://first.invalid", "http://second.invalid"}};
};

TEST_F(IpLocationTest, FirstServiceAnswerThroughTheProxy) {
  proxy.reply("/json/", 200, "application/json", R"({"query":"198.51.100.7","lat":39.9,"lon":116.4,"country":"中国"})");
  const auto found = fetch();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ip, "198.51.100.7");
  EXPECT_DOUBLE_EQ(found->latitude, 39.9);
  EXPECT_EQ(found->country, "中国");
  EXPECT_EQ(found->city, "");  // missing city: the empty text
  EXPECT_EQ(found->toString(), "IpLocation(198.51.100.7, 中国 , 39.9/116.4)");
  ASSERT_EQ(proxy.requests().size(), 1u);
  const auto& seen = proxy.requests()[0];
  // The connection went to a loopback port, yet the Host header names the service: the request was
  // sent through the proxy.
  EXPECT_EQ(seen.headers.at("host"), "first.invalid");
  EXPECT_EQ(seen.query, "fields=query,lat,lon,country,city&lang=zh-CN");
  EXPECT_EQ(proxy.hits("/geoip"), 0);
}

// Every way the first service can give nothing leads to the second; the answers' content never
// reaches the log.
TEST_F(IpLocationTest, FirstServiceFailuresFallThroughToTheSecond) {
  // The padding alone is 100 * 1024 = 102400 bytes. The object is otherwise valid, with both
  // coordinates, so only its size can get it refused.
  const std::string big = R"({"query":"x","lat":1,"lon":2,"pad":")" + std::string(100 * 1024, 'a') + R"("})";
  // Eight rows carry SECRETIP and the last a long run of the letter a, so the two log checks after
  // the loop cover all nine bodies.
  const struct {
    const char* name;
    int status;
    std::string body;
  } cases[] = {
      {"null latitude", 200, R"({"query":"SECRETIP","lat":null,"lon":116.4})"},
      {"text latitude", 200, R"({"query":"SECRETIP","lat":"39.9","lon":116.4})"},
      {"missing longitude", 200, R"({"query":"SECRETIP","lat":39.9})"},
      {"city a number", 200, R"({"query":"SECRETIP","lat":1,"lon":2,"city":7})"},
      {"not JSON", 200, "SECRETIP <html>"},
      {"a list", 200, R"(["SECRETIP"])"},
      {"other status", 503, R"({"query":"SECRETIP","lat":1,"lon":2})"},
      {"malformed UTF-8", 200, "{\"query\":\"SECRETIP\xff\",\"lat\":1,\"lon\":2}"},
      {"larger than the limit", 200, big},
  };
  for (const auto& c : cases) {
    proxy.reply("/json/", c.status, "application/json", c.body);
    // Hits add up over the rows, so each row is measured against the count before it.
    const int before = proxy.hits("/geoip");
    const auto found = fetch();
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->city, "Tokyo") << c.name;
    EXPECT_EQ(proxy.hits("/geoip"), before + 1) << c.name;
  }
  EXPECT_FALSE(logMentions("SECRETIP"));
  EXPECT_FALSE(logMentions("aaaaaaaa"));
}

TEST_F(IpLocationTest, NothingListeningGivesNone) {
  const auto found = async::blockOn(service.fetch(int(test_http::closedPort())));
  EXPECT_FALSE(found);
  EXPECT_FALSE(async::blockOn(service.fetch(0)));
}

TEST_F(IpLocationTest, BothServicesEmptyGivesNone) {
  proxy.reply("/json/", 404, "text/plain", "");
  // Valid JSON with status 200, but without coordinates it is not a location.
  proxy.reply("/geoip", 200, "application/json", R"({"ip":"1.2.3.4"})");
  EXPECT_FALSE(fetch());
  EXPECT_EQ(proxy.hits("/geoip"), 1);
}

// A proxy that sends the head and then trickles white space, a byte every 100 ms, never ending
// the body: no socket wait ever runs out, yet the lookup ends, because the whole answer has its
// limit and not only its head.
TEST_F(IpLocationTest, BodyThatNeverEndsIsCutOffByTheAnswerLimit) {
  // The destructor removes the timer before it drops the message, because the timer's callback
  // writes to that message.
  struct Trickle {
    SoupServerMessage* message = nullptr;
    guint source = 0;
    int sent = 0;
    ~Trickle() {
      if (source) g_source_remove(source);
      if (message) g_object_unref(message);
    }
  } trickle;
  proxy.route("/json/", [&trickle](SoupServerMessage* m, const test_http::SeenRequest&) {
    soup_server_message_set_status(m, 200, nullptr);
    auto* headers = soup_server_message_get_response_headers(m);
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_message_headers_set_content_type(headers, "application/json", nullptr);
    // These seven bytes stop right after a colon, where JSON allows white space, so the body is
    // never wrong, only unfinished.
    soup_message_body_append(soup_server_message_get_response_body(m), SOUP_MEMORY_COPY, "{\"lat\":", 7);
    trickle.message = SOUP_SERVER_MESSAGE(g_object_ref(m));
    // GLib's timer runs on real time, so bytes keep coming while the virtual clock stands still.
    trickle.source = g_timeout_add(100, +[](gpointer data) -> gboolean {
      auto* t = static_cast<Trickle*>(data);
      soup_message_body_append(soup_server_message_get_response_body(t->message), SOUP_MEMORY_STATIC, " ", 1);
      soup_server_message_unpause(t->message);
      ++t->sent;
      return G_SOURCE_CONTINUE;
    }, &trickle);
  });
  async::Scope scope;
  // The outer optional tells whether the lookup has ended, the inner one what it found.
  auto result = std::make_shared<std::optional<std::optional<IpLocation>>>();
  // The lambda captures nothing: parameters live in the coroutine's frame, while captures would be
  // gone with the temporary lambda.
  scope.spawn([](async::Task<std::optional<IpLocation>> fetching,
                 std::shared_ptr<std::optional<std::optional<IpLocation>>> out) -> async::Task<void> {
    *out = co_await std::move(fetching);
  }(service.fetch(int(proxy.port())), result));
  ASSERT_TRUE(async::pumpUntil([&] { return proxy.hits("/json/") == 1; }));
  // The head and a few bytes are out, and the client has taken what came.
  ASSERT_TRUE(async::pumpUntil([&] { return trickle.sent >= 2; }));
  proxy.roundTrip();
  EXPECT_FALSE(result->has_value());
  clock->advance(IpLocationService::kAnswerLimit);
  ASSERT_TRUE(async::pumpUntil([&] { return result->has_value(); }));
  ASSERT_TRUE(result->value());
  EXPECT_EQ(result->value()->city, "Tokyo");  // the second service answered
}

}  // namespace

}  // namespace ip_location_test
