/*
 * Checks certificate verification by sending the same request to one TLS server from two clients,
 * one given the test CA file and one left with the default trust anchors.
 */
#include <gtest/gtest.h>

#include "../http/http_test_util.h"
#include "platform/http/client.h"
#include "support/core/fake_http_server.h"

namespace {

http::Request get(const std::string& url) {
  http::Request request;
  request.path = url;
  return request;
}

TEST(HttpTls, CertificatesAreVerifiedAgainstTheTrustAnchors) {
  test_http::FakeHttpServer server(true);
  server.reply("/hello", 200, "application/json", R"({"tls":true})");

  http::ClientOptions trusting;
  trusting.caFile = test_http::testCertificates().caFile;
  http::Client client(trusting);
  EXPECT_EQ(async::blockOn(client.send(get(server.url() + "/hello"))).body, nlohmann::json({{"tls", true}}));

  // The system's anchors do not know the test CA: the same server is refused.
  http::Client stranger({});
  const auto error = http_test::failureOf(stranger.send(get(server.url() + "/hello")));
  EXPECT_EQ(error.kind, http::ErrorKind::badCertificate);
  // Still one hit, from the trusting client: the refusal came during the handshake, before the
  // second request was sent.
  EXPECT_EQ(server.hits("/hello"), 1);
}

}  // namespace
