#include <gtest/gtest.h>

#include <filesystem>

#include "client/config.h"
#include "client/services/api_route.h"
#include "client/services/app_logger.h"
#include "client/services/crypto_helper.h"
#include "client/services/input_limits.h"
#include "client/services/log_buffer.h"
#include "client/services/pref_keys.h"
#include "panel_fixture.h"
#include "platform/http/cancel_token.h"
#include "support/core/test_log.h"

namespace api_route_test {

using namespace std::chrono_literals;

using panel_test::kProbePath;
using panel_test::PanelTest;
using test_http::FakeHttpServer;
using test_http::SeenRequest;

namespace {

using Urls = std::vector<std::string>;

TEST(RouteLists, ParseUrlListTable) {
  const std::pair<std::string, Urls> cases[] = {
      {"", {}},
      {"   ", {}},
      {R"([1, " ", "https://a.example/", "https://b.example//", null, " https://c.example "])",
       {"https://a.example", "https://b.example", "https://c.example"}},
      {"[]", {}},
      {"[1, 2]", {}},
      {"42", {"42"}},  // a JSON value that is no list is split as text
      {"https://a.example,\r\nhttps://b.example/\n\n,https://a.example",
       {"https://a.example", "https://b.example", "https://a.example"}},
      {" https://a.example ", {"https://a.example"}},
      {R"({"a":"https://x.example"})", {R"({"a":"https://x.example"})"}},
  };
  for (const auto& [text, urls] : cases) EXPECT_EQ(client::_parseUrlList(text), urls) << text;
}

TEST(RouteLists, AListNestedBeyondTheLimitIsReadAsTextAndGivesNoRoute) {
  const std::string deep = std::string(100000, '[') + R"("https://a.example")" + std::string(100000, ']');
  const auto urls = client::_parseUrlList(deep);
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_FALSE(client::isUsableRoute(urls[0]));
}

TEST(RouteLists, SplitListAndNormalize) {
  EXPECT_EQ(client::_splitList(std::nullopt), Urls{});
  EXPECT_EQ(client::_splitList(""), Urls{});
  EXPECT_EQ(client::_splitList(" a.example , ,b.example,"), (Urls{"a.example", "b.example"}));
  EXPECT_EQ(client::normalizeUrl("  https://a.example/// "), "https://a.example");
  EXPECT_EQ(client::normalizeUrl("/"), "");
}

TEST(RouteLists, TxtDataTable) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("https://a.example")", "https://a.example"},
      {R"(""https://a.example"")", "https://a.example"},
      {R"("""https://a.example""")", "https://a.example"},
      {R"(" "  https://a.example  " ")", R"("  https://a.example  ")"},
      {R"(")", R"(")"},
      {R"("")", ""},
      {"plain", "plain"},
      // One record split into several strings is one text again.
      {R"("https://a.exa" "mple,https://b.example")", "https://a.example,https://b.example"},
      {R"("a\"b" "c\\d" "\065")", R"(a"bc\dA)"},
      {R"("a" junk "b")", R"(a" junk "b)"},
  };
  for (const auto& [data, text] : cases) EXPECT_EQ(client::_txtDataText(data), text) << data;
}

TEST(RouteLists, OnlyPlainHttpUrlsAreRoutes) {
  const std::pair<std::string, bool> cases[] = {
      {"https://a.example", true},       {"http://127.0.0.1:8080/base", true}, {"HTTPS://A.example", true},
      {"ftp://a.example", false},        {"https://user:pw@a.example", false}, {"https://@a.example", false},
      {"a.example", false},              {"https://", false},                  {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},     {"", false},
  };
  for (const auto& [url, usable] : cases) EXPECT_EQ(client::isUsableRoute(url), usable) << url;
  EXPECT_EQ(client::routeHost("https://a.example/secret/prefix?x=1"), "a.example");
}

TEST_F(PanelTest, OneProbePerDistinctCandidate) {
  test_http::FakeHttpServer lists;
  const std::string base = panel->url();
  lists.reply("/one.txt", 200, "text/plain", "[\"" + base + "\", \"" + base + "/\"]");
  lists.reply("/two.txt", 200, "text/plain", base + "/\n" + base);
  // Unusable candidates never get probed.
  lists.reply("/bad.txt", 200, "text/plain", "ftp://127.0.0.1:1,http://u:p@127.0.0.1:1,not a url");
  configure({{"oss_api_list", lists.url() + "/one.txt, " + lists.url() + "/two.txt," + lists.url() + "/bad.txt"},
             {"fallback_api", base + "/"}});
  panel->holdAnswers(kProbePath);  // the fallback's probe waits until every list has been read
  test_log::buffer().clear();
  async::Scope scope;
  auto search = http_test::startIn(scope, panelClient->initApi());
  ASSERT_TRUE(async::pumpUntil([&] { return lists.requests().size() == 3; }));
  // Each list read is logged with the candidates it gave.
  ASSERT_TRUE(async::pumpUntil([&] {
    int read = 0;
    for (const auto& e : test_log::buffer().entries()) read += e.message.find("[API] candidates: ") != std::string::npos;
    return read == 3;
  }));
  panel->releaseHeld(0, 200, "application/json", R"({"data":{"is_email_verify":0}})");
  ASSERT_TRUE(async::pumpUntil([&] { return search->done; }));
  EXPECT_EQ(search->value.value(), base);
  EXPECT_EQ(panel->held().size(), 1u);
  EXPECT_EQ(panel->requests().size(), 1u);
  EXPECT_EQ(panelClient->state().activeApiBase, base);
  EXPECT_EQ(client::remoteConfig().value("is_email_verify", -1), 0);
  EXPECT_EQ(panel->requests().at(0).headers.at("user-agent").rfind("UA-TEST/", 0), 0u);
}

// A search weighs a bounded number of candidates from all its sources together, with one
// warning past it: a list of thousands does not make thousands of probes.
TEST_F(PanelTest, CandidatesPastTheBoundAreNotProbed) {
  test_http::FakeHttpServer lists;
  const std::string closed = "http://127.0.0.1:" + std::to_string(test_http::closedPort());
  // Unusable and repeated candidates count too: they are weighed as well.
  lists.reply("/list.txt", 200, "text/plain", "ftp://x.example\n" + closed + "/a\n" + closed + "/a\n" + panel->url());
  for (const std::size_t bound : {3u, 4u}) {
    limits.maxRouteCandidates = bound;
    renewPanelClient();
    configure({{"oss_api_list", lists.url() + "/list.txt"}, {"fallback_api", ""}});
    test_log::buffer().clear();
    const auto found = async::blockOn(client::detail::_probe(&parts(), true));
    EXPECT_EQ(found.has_value(), bound == 4u) << bound;
    EXPECT_EQ(panel->hits(kProbePath), bound == 4u ? 1 : 0) << bound;
    int warnings = 0;
    for (const auto& e : test_log::buffer().entries()) {
      if (e.message.find("[API] more than 3 route candidates") != std::string::npos) ++warnings;
    }
    EXPECT_EQ(warnings, bound == 3u ? 1 : 0) << bound;
  }
}

TEST_F(PanelTest, ASiteConfigurationNestedBeyondTheLimitIsNoRouteNotACrash) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  panel->reply(kProbePath, 200, "application/json", R"({"data":{"is_email_verify":)" + deep + "}}");
  EXPECT_FALSE(async::blockOn(client::detail::_probe(&parts(), true)));
  EXPECT_FALSE(panelClient->state().activeApiBase);
}

TEST_F(PanelTest, CooldownAfterAFailedSearchUnlessForced) {
  panel->reply(kProbePath, 503, "text/plain", "down");
  EXPECT_FALSE(async::blockOn(client::detail::_probe(&parts(), false)));
  EXPECT_EQ(panel->hits(kProbePath), 1);
  clock->advance(14s);
  EXPECT_FALSE(async::blockOn(client::detail::_probe(&parts(), false)));
  EXPECT_EQ(panel->hits(kProbePath), 1);  // no network access at all
  EXPECT_FALSE(async::blockOn(client::detail::_probe(&parts(), true)));
  EXPECT_EQ(panel->hits(kProbePath), 2);
  clock->advance(15s);
  panel->reply(kProbePath, 200, "application/json", R"({"data":{}})");
  EXPECT_TRUE(async::blockOn(panelClient->revalidateApiRoute()));
  EXPECT_EQ(panel->hits(kProbePath), 3);
  // A request while no route is known during the cool-down fails at once.
  renewPanelClient();
  panel->reply(kProbePath, 503, "text/plain", "down");
  EXPECT_FALSE(async::blockOn(client::detail::_probe(&parts(), true)));
  const auto error = http_test::failureOf(panelClient->api().get("user/info"));
  EXPECT_EQ(error.message, "no reachable API");
  EXPECT_EQ(panel->hits(kProbePath), 4);
}

TEST_F(PanelTest, SearchesStartedMeanwhileJoinTheRunningOne) {
  panel->holdAnswers(kProbePath);
  const auto& held = panel->held();
  async::Scope scope;
  auto unforced = http_test::startIn(scope, client::detail::_probe(&parts(), false));
  ASSERT_TRUE(async::pumpUntil([&] { return held.size() == 1; }));
  EXPECT_TRUE(client::detail::probeInFlight(parts()));
  auto forced = http_test::startIn(scope, panelClient->initApi());
  auto request = http_test::startIn(scope, panelClient->api().get("user/info"));
  panel->reply(path("user/info"), 200, "application/json", R"({"data":"me"})");
  panel->releaseHeld(0, 200, "application/json", R"({"data":{"joined":true}})");
  ASSERT_TRUE(async::pumpUntil([&] { return unforced->done && forced->done && request->done; }));
  EXPECT_EQ(unforced->value.value(), panel->url());
  EXPECT_EQ(forced->value.value(), panel->url());
  EXPECT_EQ(client::extractData(*request->value), "me");
  EXPECT_EQ(held.size(), 1u);
  EXPECT_FALSE(client::detail::probeInFlight(parts()));
}

TEST_F(PanelTest, RouteCacheRestoresForTheSameRouteSettingsOnly) {
  ASSERT_TRUE(async::blockOn(panelClient->initApi()));
  const auto stored = prefs.find(client::prefkeys::apiRouteCache);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->rfind("f1:", 0), 0u);
  const std::string key = async::blockOn(client::localCacheKey());
  const auto record = nlohmann::json::parse(client::CryptoHelper::decryptLocal(*stored, key));
  EXPECT_EQ(record.at("v"), 1);
  EXPECT_EQ(record.at("fp"), client::detail::apiSourceFingerprint(parts()));
  EXPECT_EQ(record.at("base"), panel->url());
  EXPECT_TRUE(record.at("site").is_object());

  // A new start with the same build: the route comes back without any search.
  panelClient->state().activeApiBase.reset();
  const auto probes = panel->hits(kProbePath);
  EXPECT_TRUE(async::blockOn(panelClient->restoreApiRoute()));
  EXPECT_EQ(panelClient->state().activeApiBase, panel->url());
  EXPECT_EQ(panel->hits(kProbePath), probes);

  // The panel's site configuration changing alone does not matter.
  client::updateRemoteConfig({{"is_invite_force", 1}});
  panelClient->state().activeApiBase.reset();
  EXPECT_TRUE(async::blockOn(panelClient->restoreApiRoute()));

  // A route already active is kept; the cached site configuration is merged.
  panelClient->state().activeApiBase = "http://127.0.0.1:1";
  client::updateRemoteConfig({{"is_email_verify", 5}});
  EXPECT_TRUE(async::blockOn(panelClient->restoreApiRoute()));
  EXPECT_EQ(panelClient->state().activeApiBase, "http://127.0.0.1:1");
  EXPECT_EQ(client::remoteConfig().value("is_email_verify", -1), 0);

  // Another prefix in the build: the record is for other settings and goes.
  const std::string before = client::detail::apiSourceFingerprint(parts());
  configure({{"api_prefix", "/0000aaaa"}});
  EXPECT_NE(client::detail::apiSourceFingerprint(parts()), before);
  panelClient->state().activeApiBase.reset();
  EXPECT_FALSE(async::blockOn(panelClient->restoreApiRoute()));
  EXPECT_FALSE(prefs.contains(client::prefkeys::apiRouteCache));
  EXPECT_FALSE(panelClient->state().activeApiBase);

  // A record that does not decrypt stays where it is.
  async::blockOn(prefs.set(client::prefkeys::apiRouteCache, "f1:not-base64!"));
  EXPECT_FALSE(async::blockOn(panelClient->restoreApiRoute()));
  EXPECT_TRUE(prefs.contains(client::prefkeys::apiRouteCache));
}

TEST_F(PanelTest, RestoringARouteNeverFailsEvenWhenTheStaleRecordCannotBeRemoved) {
  ASSERT_TRUE(async::blockOn(panelClient->initApi()));
  ASSERT_TRUE(prefs.contains(client::prefkeys::apiRouteCache));
  configure({{"api_prefix", "/0000aaaa"}});
  panelClient->state().activeApiBase.reset();
  // The preference file cannot be replaced any more: a directory stands where it was.
  const std::string file = prefs.path();
  std::filesystem::remove(file);
  std::filesystem::create_directories(file + "/x");
  test_log::buffer().clear();

  EXPECT_FALSE(async::blockOn(panelClient->restoreApiRoute()));
  bool logged = false;
  for (const auto& entry : test_log::buffer().entries()) {
    logged = logged || (entry.level == client::LogLevel::warning &&
                        entry.message.find("[API] remove cached route failed: ") != std::string::npos);
  }
  EXPECT_TRUE(logged);
  std::filesystem::remove_all(file);
}

TEST_F(PanelTest, InitApiEndsOfflineModeRevalidateDoesNotSearchOffline) {
  panelClient->state().offlineMode = true;
  EXPECT_FALSE(async::blockOn(panelClient->revalidateApiRoute()));
  EXPECT_EQ(panel->hits(kProbePath), 0);
  EXPECT_EQ(async::blockOn(panelClient->initApi()), panel->url());
  EXPECT_FALSE(panelClient->state().offlineMode);
}

TEST_F(PanelTest, ResolversStartASecondApartUntilOneAnswers) {
  test_http::FakeHttpServer doh;
  std::vector<std::pair<int, SoupServerMessage*>> held;
  for (int i = 0; i < 5; ++i) {
    doh.route("/r" + std::to_string(i), [&, i](SoupServerMessage* m, const SeenRequest&) {
      FakeHttpServer::hold(m);
      held.emplace_back(i, m);
    });
  }
  std::vector<std::string> resolvers;
  for (int i = 0; i < 5; ++i) resolvers.push_back(doh.url() + "/r" + std::to_string(i));
  useResolvers(resolvers);
  configure({{"dns_api_list", "routes.example"}, {"fallback_api", ""}});

  async::Scope scope;
  auto search = http_test::startIn(scope, panelClient->initApi());
  const auto started = [&](size_t n) { return async::pumpUntil([&] { return held.size() == n; }); };
  ASSERT_TRUE(started(1));
  for (size_t n = 2; n <= 4; ++n) {
    clock->advance(1s);
    ASSERT_TRUE(started(n)) << n << " started: " << held.size() << " pending timers " << clock->pendingTimers();
  }
  clock->advance(500ms);  // 3.5 s: the first resolver answers, with the record split in two strings
  const std::string base = panel->url();
  const nlohmann::json answer = {
      {"Answer", {{{"data", "\"" + base.substr(0, 12) + "\" \"" + base.substr(12) + "/\""}}}}};
  FakeHttpServer::release(held[0].second, 200, "application/dns-json", answer.dump());
  ASSERT_TRUE(async::pumpUntil([&] { return search->done; }));
  EXPECT_EQ(search->value.value(), base);
  clock->advance(5s);
  doh.roundTrip();
  EXPECT_EQ(doh.hits("/r4"), 0);  // the fifth never started
  EXPECT_EQ(held.size(), 4u);

  const auto& query = doh.requests().at(0);
  EXPECT_EQ(query.query, "name=routes.example&type=TXT");
  EXPECT_EQ(query.headers.at("accept"), "application/dns-json");
  EXPECT_EQ(query.headers.at("user-agent").find("UA-TEST"), std::string::npos);  // neutral to resolvers
  for (auto& [i, m] : held) {
    if (i != 0) FakeHttpServer::release(m, 200, "application/dns-json", "{}");
  }
}

// Which discovered candidates a search takes: with the build's secret set only lists and TXT
// records that decrypt with it, without one whatever the text says. Encrypted text the build
// holds no secret for reads as a list of gibberish and names no route.
TEST_F(PanelTest, WithASecretOnlyEncryptedListsAndRecordsNameRoutes) {
  const std::string secret = "ROUTE-SECRET";
  test_http::FakeHttpServer lists;
  test_http::FakeHttpServer doh;
  const std::string candidate = panel->url() + "/found";
  panel->reply("/found" + std::string(kProbePath), 200, "application/json", R"({"data":{"is_email_verify":0}})");
  for (const bool secretSet : {false, true}) {
    for (const bool encrypted : {false, true}) {
      for (const bool txt : {false, true}) {
        const std::string text = encrypted ? client::CryptoHelper::encrypt(candidate, secret) : candidate;
        const std::string label = std::string(secretSet ? "secret" : "no secret") + (encrypted ? ", encrypted " : ", plain ") +
                                  (txt ? "TXT" : "list");
        lists.reply("/list.txt", 200, "text/plain", text);
        doh.reply("/r", 200, "application/dns-json", nlohmann::json{{"Answer", {{{"data", "\"" + text + "\""}}}}}.dump());
        renewPanelClient();
        configure({{"api_secret", secretSet ? secret : ""},
                   {"fallback_api", ""},
                   {txt ? "dns_api_list" : "oss_api_list", txt ? "routes.example" : lists.url() + "/list.txt"}});
        useResolvers(std::vector<std::string>(5, doh.url() + "/r"));
        const int probesBefore = panel->hits("/found" + std::string(kProbePath));
        async::Scope scope;
        auto search = http_test::startIn(scope, client::detail::_probe(&parts(), true));
        if (txt) {
          ASSERT_TRUE(async::pumpUntil([&] { return search->done || doh.hits("/r") > 0; })) << label;
          clock->advance(5s);  // every resolver starts; a dropped record leaves each with nothing
        }
        ASSERT_TRUE(async::pumpUntil([&] { return search->done; })) << label;
        const bool used = secretSet == encrypted;
        EXPECT_EQ(search->value.value_or(std::nullopt), used ? std::optional<std::string>(candidate) : std::nullopt) << label;
        EXPECT_EQ(panel->hits("/found" + std::string(kProbePath)) - probesBefore, used ? 1 : 0) << label;
      }
    }
  }
}

// Who gets the token and the password: a route that discovery found over plain http (and that
// is not on this machine) gets neither; HTTPS, loopback and the build's own address do. The
// requests are cancelled before they leave, so what they would have carried is read off them.
TEST_F(PanelTest, ADiscoveredPlainHttpRouteIsSentNoCredentials) {
  struct Case {
    std::string route;
    bool buildsOwn;
    bool credentials;
  } cases[] = {
      {"http://panel.example:8080", false, false},
      {"https://panel.example", false, true},
      {"http://127.0.0.1:9", false, true},
      {"http://[::1]:9", false, true},
      {"http://panel.example:8080", true, true},  // the operator configured it so
  };
  for (const auto& c : cases) {
    configure({{"fallback_api", c.buildsOwn ? c.route + "/" : panel->url()}});
    panelClient->state().activeApiBase = c.route;
    panelClient->state().currentAuthToken = "TOKEN-1";
    EXPECT_EQ(client::detail::activeRouteTakesCredentials(parts()), c.credentials) << c.route;
    auto cancelled = std::make_shared<http::CancelToken>();
    cancelled->cancel();
    http::Request info;
    info.path = "user/info";
    info.cancelToken = cancelled;
    http::Error sent = http_test::failureOf(panelClient->api().send(info));
    EXPECT_EQ(sent.kind, http::ErrorKind::cancel) << c.route;
    EXPECT_EQ(sent.request.headers.get("Authorization"),
              c.credentials ? std::optional<std::string>("TOKEN-1") : std::nullopt)
        << c.route;
    http::Request login;
    login.method = "POST";
    login.path = "passport/auth/login";
    login.body = nlohmann::json{{"email", "a@b.example"}, {"password", "PASSWORD-1"}};
    login.cancelToken = cancelled;
    http::Error signIn = http_test::failureOf(panelClient->api().send(login));
    EXPECT_EQ(signIn.kind, c.credentials ? http::ErrorKind::cancel : http::ErrorKind::unknown) << c.route;
  }
}

TEST(RouteLists, CredentialsTable) {
  const std::vector<std::string> own = {"http://own.example:81/"};
  const std::pair<std::string, bool> cases[] = {
      {"https://a.example", true},      {"HTTPS://a.example/base", true}, {"http://a.example", false},
      {"http://10.0.0.1", false},       {"http://127.0.0.1:80", true},    {"http://127.8.9.10", true},
      {"http://localhost:1", true},     {"http://[::1]:1", true},         {"http://own.example:81", true},
      {"http://own.example:82", false}, {"ftp://a.example", false},       {"not a url", false},
  };
  for (const auto& [url, credentials] : cases) EXPECT_EQ(client::routeTakesCredentials(url, own), credentials) << url;
  EXPECT_EQ(client::_vouchedRouteText("plain", ""), "plain");
  EXPECT_EQ(client::_vouchedRouteText("plain", "key"), std::nullopt);
  EXPECT_EQ(client::_vouchedRouteText(client::CryptoHelper::encrypt("sealed", "key"), "key"), "sealed");
  EXPECT_EQ(client::_vouchedRouteText(client::CryptoHelper::encrypt("sealed", "other"), "key"), std::nullopt);
}

TEST_F(PanelTest, LogLinesNameHostsOnly) {
  test_log::buffer().clear();
  test_http::FakeHttpServer lists;
  lists.reply("/list.txt", 200, "text/plain", "[\"http://127.0.0.1:1/listed-route\"]");
  configure({{"oss_api_list", lists.url() + "/list.txt?key=LIST-SECRET"}});
  ASSERT_TRUE(async::blockOn(panelClient->initApi()));
  bool sawProbe = false;
  for (const auto& entry : test_log::buffer().entries()) {
    EXPECT_EQ(entry.message.find(panel_test::kPrefix), std::string::npos) << entry.message;
    EXPECT_EQ(entry.message.find("LIST-SECRET"), std::string::npos) << entry.message;
    EXPECT_EQ(entry.message.find("listed-route"), std::string::npos) << entry.message;
    sawProbe |= entry.message.find("[API] probing: 127.0.0.1") != std::string::npos;
  }
  EXPECT_TRUE(sawProbe);
}

}  // namespace

}  // namespace api_route_test
