/*
 * Checks that a panel set up from a client configuration behaves as that client expects. The first
 * test compares the options that applyClientConfig derives from the entries; the second starts a
 * panel with such options and exchanges encrypted bodies with it over HTTP, using the client's own
 * CryptoHelper on the test's side. Because the helper and the panel share only the secret, a
 * difference in format shows up as a failed login or decryption.
 */
#include <gtest/gtest.h>

#include "client/config.h"
#include "client/services/crypto_helper.h"
#include "tests/unit/demo_panel/panel_http.h"
#include "tools/demo-panel/client_wiring/client_wiring.h"
#include "tools/demo-panel/demo_data.h"

namespace {

using demo::Json;

client::ConfigMap configOf(nlohmann::ordered_json entries) {
  return client::buildConfig(entries, client::ScrambleTable{});
}

TEST(DemoPanelWiring, PanelAgreesWithTheClientConfiguration) {
  demo::PanelOptions options;
  demo::applyClientConfig(configOf({{"fallback_api", "http://127.0.0.1:18480"}, {"api_prefix", "/ab12cd34"},
                                    {"backend_type", "XBoard"}, {"api_encrypt", "false"}, {"api_secret", "s3cret"}}),
                          options);
  EXPECT_EQ(options.port, 18480);
  EXPECT_EQ(options.apiPrefix, "/ab12cd34");
  EXPECT_EQ(options.flavour, demo::Flavour::XBoard);
  EXPECT_FALSE(options.cipher);

  // Flavour names the client does not know mean V2Board on both sides; encryption needs a secret.
  demo::PanelOptions other;
  demo::applyClientConfig(configOf({{"backend_type", "xboard"}, {"api_encrypt", "true"}, {"api_secret", ""}}), other);
  // The name differs from the accepted "XBoard" only in case, so this also pins the match as
  // case-sensitive.
  EXPECT_EQ(other.flavour, demo::Flavour::V2Board);
  EXPECT_FALSE(other.cipher);

  demo::PanelOptions remote;
  // An https address on a named host must be refused with an exception.
  EXPECT_THROW(demo::applyClientConfig(configOf({{"fallback_api", "https://panel.example"}}), remote),
               std::invalid_argument);
}

TEST(DemoPanelWiring, EncryptedBodiesUseTheClientsPasswordFormat) {
  const std::string secret = "s3cret";
  demo::PanelOptions options;
  demo::applyClientConfig(configOf({{"api_prefix", "/ab12cd34"}, {"api_encrypt", "true"}, {"api_secret", secret}}), options);
  ASSERT_TRUE(options.cipher);
  // Set before the server is built from the options; the login below sends the same password.
  options.demoPassword = "demo-password-1";
  demo::PanelServer server(options);
  server.start();
  panel_test::PanelHttp http;

  Json login = {{"email", demo::kDemoEmail}, {"password", "demo-password-1"}};
  auto answer = http.send("POST", server.apiBase() + "passport/auth/login",
                          client::CryptoHelper::encrypt(login.dump(), secret), "text/plain");
  // Stops here on a refusal, showing the raw body, since decrypting an error reply would only hide
  // the cause.
  ASSERT_EQ(answer.status, 200) << answer.body;
  Json body = Json::parse(client::CryptoHelper::decrypt(answer.body, secret));
  EXPECT_TRUE(body["data"]["auth_data"].is_string());
  EXPECT_TRUE(server.journal("passport/auth/login").at(0).encryptedBody);

  // Route discovery's sources are encrypted the same way.
  auto doh = http.send("GET", server.baseUrl() + "/dns-query?name=api.example&type=TXT");
  std::string data = Json::parse(doh.body)["Answer"][0]["data"];
  // TXT data arrives inside double quotes, which are cut off before decrypting: for "abc" with its
  // quotes, five characters long, substr(1, 3) leaves abc.
  EXPECT_EQ(client::CryptoHelper::decrypt(data.substr(1, data.size() - 2), secret), server.baseUrl());
  auto list = http.send("GET", server.baseUrl() + "/candidates.enc");
  EXPECT_EQ(Json::parse(client::CryptoHelper::decrypt(list.body, secret))[0], server.baseUrl());
}

}  // namespace
