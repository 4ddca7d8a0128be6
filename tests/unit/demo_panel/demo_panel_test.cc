/*
 * Starts a demo panel server inside the test and talks to it over HTTP the way a client would. The
 * fixture keeps the server, the HTTP client and the session token together: a test may restart the
 * server with other options, logs in if its routes need a session, sends requests and unwraps the
 * "data" of the answers. Hooks on the server object play the outside world, such as a payment
 * arriving, staff replying or a token expiring, and the journal shows what the server received.
 * The tests cover the panel dialects, the stock variants, injected faults, encrypted bodies and
 * the mode with very long texts.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <memory>
#include <set>

#include "tests/unit/demo_panel/panel_http.h"
#include "tools/demo-panel/demo_data.h"
#include "tools/demo-panel/long_texts.h"
#include "tools/demo-panel/panel_server.h"
#include "tools/demo-panel/text_codec.h"

namespace {

using demo::Json;
using panel_test::Answer;

// Shared by restart(), which hands it to the server, and login(), which sends it; the two must
// agree or no test can sign in.
constexpr const char* kPassword = "demo-password-1";

// Runs a server with default options before each test. A test that needs other options calls
// restart() again, and must do so before login(), because a restart forgets the token.
class DemoPanel : public ::testing::Test {
 protected:
  void SetUp() override { restart({}); }

  void restart(demo::PanelOptions options) {
    // The old server is destroyed before its successor is created, so the two never run side by
    // side.
    server.reset();
    // Overwrites whatever the caller set, so login() works after any restart.
    options.demoPassword = kPassword;
    // The prefix "api/v1" is swapped for another one, so a request that spells out the usual path
    // would miss. Tests build their addresses from apiBase().
    if (options.apiPrefix == "api/v1") options.apiPrefix = "/de60c0de/";
    server = std::make_unique<demo::PanelServer>(options);
    server->start();
    // The token came from the server that was just replaced, so the next api() call goes out
    // without a session.
    token.clear();
  }

  Answer api(const std::string& method, const std::string& route, const Json& body = nullptr) {
    // A null body is sent as an empty string, not as the text "null". The current token goes along
    // even to guest and login routes.
    return http.send(method, server->apiBase() + route, body.is_null() ? "" : body.dump(), "application/json", token);
  }

  // The "data" of a successful answer.
  Json data(const Answer& answer) {
    // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    // After a failure the code runs on, and an answer without "data" yields null, which the type
    // checks of the callers then catch.
    EXPECT_EQ(answer.status, 200) << answer.body;
    Json j = answer.json();
    return j.is_object() && j.contains("data") ? j["data"] : Json();
  }

  void login() {
    Json d = data(api("POST", "passport/auth/login", {{"email", demo::kDemoEmail}, {"password", kPassword}}));
    // A failed ASSERT here leaves login() but not the calling test, which would then go on with an
    // empty token.
    ASSERT_TRUE(d.is_object());
    token = d["auth_data"].get<std::string>();
  }

  panel_test::PanelHttp http;
  std::unique_ptr<demo::PanelServer> server;
  std::string token;
};

TEST_F(DemoPanel, PlanOrderIsSavedCheckedOutPaidAndActivatesThePlan) {
  login();
  // Amounts are whole numbers in hundredths: the 1500 that one dialect gives for a monthly price
  // is 15.0 in another. The later sums depend on this starting balance of 5000.
  int64_t balanceBefore = data(api("GET", "user/info"))["balance"];
  ASSERT_EQ(balanceBefore, 5000);

  Json saved = data(api("POST", "user/order/save", {{"plan_id", 2}, {"period", "year_price"}, {"coupon_code", "PRO20"}}));
  ASSERT_TRUE(saved.is_string());
  const std::string tradeNo = saved;

  // A second order while one is pending is refused with the panel's message, not a 403.
  Answer again = api("POST", "user/order/save", {{"plan_id", 1}, {"period", "month_price"}});
  EXPECT_EQ(again.status, 400);
  EXPECT_FALSE(again.json()["message"].get<std::string>().empty());

  // 30000 less 20 % is 24000, of which the balance pays 5000 at once.
  Json detail = data(api("GET", "user/order/detail?trade_no=" + tradeNo));
  EXPECT_EQ(detail["status"], 0);
  EXPECT_EQ(detail["discount_amount"], 6000);
  EXPECT_EQ(detail["balance_amount"], 5000);
  EXPECT_EQ(detail["total_amount"], 19000);
  EXPECT_EQ(detail["plan"]["id"], 2);
  // The balance is taken when the order is saved, before any checkout.
  EXPECT_EQ(data(api("GET", "user/info"))["balance"], 0);

  Json methods = data(api("GET", "user/order/getPaymentMethod"));
  ASSERT_TRUE(methods.is_array());
  // The first payment method listed answers with a link to a pay page. Method 2, used in the
  // deposit test, settles at once instead.
  Json link = data(api("POST", "user/order/checkout", {{"trade_no", tradeNo}, {"method", methods[0]["id"]}}));
  ASSERT_TRUE(link.is_string());
  EXPECT_EQ(link.get<std::string>().rfind(server->baseUrl() + "/demo/pay/", 0), 0u) << link;
  // Handing out the link does not pay the order: it stays at 0 until the hook reports the payment
  // and moves it to 3.
  EXPECT_EQ(data(api("GET", "user/order/check?trade_no=" + tradeNo)), 0);

  server->markOrderPaid(tradeNo);
  EXPECT_EQ(data(api("GET", "user/order/check?trade_no=" + tradeNo)), 3);
  Json subscribe = data(api("GET", "user/getSubscribe"));
  EXPECT_EQ(subscribe["plan_id"], 2);
  EXPECT_EQ(subscribe["plan"]["name"], "专业套餐 Pro");

  // What the client sent, as the journal saw it: the raw token and the order's fields.
  auto saves = server->journal("user/order/save");
  // The refused second order is journaled too, which makes two entries, with the accepted one
  // first.
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[0].authorization, token);
  EXPECT_EQ(saves[0].body["plan_id"], 2);
  EXPECT_EQ(saves[0].body["period"], "year_price");
  auto checkouts = server->journal("user/order/checkout");
  ASSERT_EQ(checkouts.size(), 1u);
  EXPECT_EQ(checkouts[0].body["trade_no"], tradeNo);
  EXPECT_EQ(checkouts[0].status, 200);
}

TEST_F(DemoPanel, CancellingAPendingOrderGivesTheBalanceBack) {
  login();
  std::string tradeNo = data(api("POST", "user/order/save", {{"plan_id", 1}, {"period", "month_price"}}));
  // The monthly price of 1500 comes off the 5000. The balance covers the whole price here, yet the
  // order stays pending and can still be cancelled.
  EXPECT_EQ(data(api("GET", "user/info"))["balance"], 3500);
  EXPECT_EQ(data(api("POST", "user/order/cancel", {{"trade_no", tradeNo}})), true);
  EXPECT_EQ(data(api("GET", "user/order/check?trade_no=" + tradeNo)), 2);
  EXPECT_EQ(data(api("GET", "user/info"))["balance"], 5000);
  // Only pending orders can be cancelled or paid.
  EXPECT_EQ(api("POST", "user/order/cancel", {{"trade_no", tradeNo}}).status, 400);
  // Called directly, the hook reports a wrong state by throwing; over HTTP the same refusal is a
  // status 400.
  EXPECT_THROW(server->markOrderPaid(tradeNo), demo::PanelError);
}

TEST_F(DemoPanel, DepositOrderCreditsAmountAndBonusWhenPaid) {
  restart({.flavour = demo::Flavour::XiaoV2Board});
  login();
  std::string tradeNo = data(api("POST", "user/order/save", {{"plan_id", 0}, {"period", "deposit"}, {"deposit_amount", 10000}}));
  Json detail = data(api("GET", "user/order/detail?trade_no=" + tradeNo));
  // The balance of 5000 is not set against a deposit, so the full 10000 is due.
  EXPECT_EQ(detail["total_amount"], 10000);
  // The key is spelled this way in the answer, and a client has to read it like that. A bonus of
  // 1000 on 10000 gives the 11000 below, and 5000 + 11000 makes the final balance of 16000.
  EXPECT_EQ(detail["bounus"], 1000);
  EXPECT_EQ(detail["get_amount"], 11000);
  // The instant method settles at checkout and answers true instead of a link.
  EXPECT_EQ(data(api("POST", "user/order/checkout", {{"trade_no", tradeNo}, {"method", 2}})), true);
  EXPECT_EQ(data(api("GET", "user/info"))["balance"], 16000);
}

TEST_F(DemoPanel, TicketReplyGetsAStaffAnswerThroughTheHook) {
  login();
  Json tickets = data(api("GET", "user/ticket/fetch"));
  ASSERT_TRUE(tickets.is_array());
  int openId = 0, closedId = 0;
  // Status 1 means closed, and the conditional picks which variable receives the id. If several
  // tickets share a state the last one wins; an id left at 0 means none was found, which the next
  // line catches.
  for (const auto& t : tickets) (t["status"] == 1 ? closedId : openId) = t["id"];
  ASSERT_TRUE(openId && closedId);

  EXPECT_EQ(data(api("POST", "user/ticket/reply", {{"id", openId}, {"message", "还是很慢"}})), true);
  Json ticket = data(api("GET", "user/ticket/fetch?id=" + std::to_string(openId)));
  EXPECT_EQ(ticket["message"].back()["is_me"], true);
  EXPECT_EQ(ticket["reply_status"], 0);  // V2Board: waiting for staff

  server->addStaffReply(openId, "已为您更换线路");
  ticket = data(api("GET", "user/ticket/fetch?id=" + std::to_string(openId)));
  EXPECT_EQ(ticket["message"].back()["is_me"], false);
  EXPECT_EQ(ticket["message"].back()["message"], "已为您更换线路");
  EXPECT_EQ(ticket["reply_status"], 1);

  // A closed ticket takes no reply, but the attempt is journaled, so two replies are counted
  // below.
  EXPECT_EQ(api("POST", "user/ticket/reply", {{"id", closedId}, {"message", "再问一下"}}).status, 400);
  auto replies = server->journal("user/ticket/reply");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].body["id"], openId);
  EXPECT_EQ(replies[0].body["message"], "还是很慢");
}

TEST_F(DemoPanel, ReplyStatusReadsTheOtherWayOutsideV2Board) {
  restart({.flavour = demo::Flavour::XBoard});
  login();
  Json tickets = data(api("GET", "user/ticket/fetch"));
  for (const auto& t : tickets) {
    // Both demo tickets end with a staff answer: XBoard says 0 for that.
    EXPECT_EQ(t["reply_status"], 0) << t;
  }
}

TEST_F(DemoPanel, ExpiredTokenAnswers401AndOtherSessionsStay) {
  login();
  const std::string expired = token;
  // Opens a second session for the same account without a login request, so the test holds two
  // tokens that can expire separately.
  std::string other = server->issueToken(demo::kDemoEmail);
  ASSERT_EQ(api("GET", "user/info").status, 200);

  server->expireToken(expired);
  Answer answer = api("GET", "user/info");
  EXPECT_EQ(answer.status, 401);
  EXPECT_TRUE(answer.json()["message"].is_string());
  // The expired token is still sent along here; a guest route must not reject the request because
  // of it.
  EXPECT_EQ(api("GET", "guest/comm/config").status, 200);

  token = other;
  EXPECT_EQ(api("GET", "user/info").status, 200);
  // A test can ask for the 403-with-JSON form of an expiry.
  server->expireToken(other, 403);
  answer = api("GET", "user/getSubscribe");
  EXPECT_EQ(answer.status, 403);
  EXPECT_TRUE(answer.json().is_object());
}

TEST_F(DemoPanel, TokenCarriesTheSessionIdThatTheSessionListNames) {
  login();
  // The token has three parts joined by dots, and the middle one is the payload. In "a.XYZ.c" the
  // dots are at 1 and 5, so the payload starts at 2 and is 5 - 1 - 1 = 3 characters long.
  auto first = token.find('.'), second = token.rfind('.');
  ASSERT_EQ(token.substr(0, first), "a");
  ASSERT_EQ(token.substr(second), ".c");
  auto payload = demo::fromBase64Url(token.substr(first + 1, second - first - 1));
  ASSERT_TRUE(payload);
  std::string session = Json::parse(*payload)["session"];
  Json sessions = data(api("GET", "user/getActiveSession"));
  // The list is an object keyed by session id, so the id taken from the token can be looked up
  // directly.
  ASSERT_TRUE(sessions.contains(session));
  EXPECT_EQ(sessions[session]["ua"], "PanelTest/1.0 linux 6.1");
  // An unknown session is not an error: the status is still 200, which data() checks, and the
  // answer is false.
  EXPECT_EQ(data(api("POST", "user/removeActiveSession", {{"session_id", "no-such-session"}})), false);
}

TEST_F(DemoPanel, FailuresComeInThePanelsEnvelope) {
  login();
  // A wrong value gives 400 and a missing field gives 422, the one case that also carries
  // "errors". An unknown route gives 404, a known route called with the wrong method 405.
  struct Case {
    const char* method;
    const char* route;
    Json body;
    int status;
    bool fieldErrors;
  } cases[] = {
      {"POST", "passport/auth/login", {{"email", demo::kDemoEmail}, {"password", "wrong"}}, 400, false},
      {"POST", "passport/auth/login", {{"password", "x"}}, 422, true},
      {"POST", "user/changePassword", {{"old_password", "wrong"}, {"new_password", "long-enough-1"}}, 400, false},
      {"POST", "user/coupon/check", {{"code", "NOPE"}, {"plan_id", 1}}, 400, false},
      {"POST", "user/redeemgiftcard", {{"giftcard", "GIFT-EXPIRED"}}, 400, false},
      {"GET", "user/no/such/route", nullptr, 404, false},
      {"GET", "user/order/save", nullptr, 405, false},
  };
  for (const auto& c : cases) {
    Answer a = api(c.method, c.route, c.body);
    EXPECT_EQ(a.status, c.status) << c.route << " " << a.body;
    Json j = a.json();
    ASSERT_TRUE(j.is_object()) << c.route;
    // Because j is not const, a missing "message" reads as null and fails this check instead of
    // breaking the access.
    EXPECT_TRUE(j["message"].is_string()) << c.route;
    EXPECT_EQ(j.contains("errors"), c.fieldErrors) << c.route;
  }
  EXPECT_EQ(api("POST", "user/redeemgiftcard", {{"giftcard", "GIFT-EXPIRED"}}).json()["message"], "The gift card has expired");
  token.clear();
  EXPECT_EQ(api("GET", "user/info").status, 401);
}

TEST_F(DemoPanel, InjectedFaultsShapeTheAnswerOfOneRoute) {
  login();
  // A new fault for a route takes the place of the earlier one, so the steps below need no
  // clearing in between.
  server->setFault("user/info", demo::Fault::withStatus(502, R"({"message":"bad gateway"})"));
  Answer a = api("GET", "user/info");
  EXPECT_EQ(a.status, 502);
  EXPECT_EQ(a.json()["message"], "bad gateway");

  server->setFault("user/info", demo::Fault::html403());
  a = api("GET", "user/info");
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.contentType.rfind("text/html", 0), 0u);
  // The parser marks a body that is not JSON as discarded instead of throwing, so a test can
  // examine such an answer.
  EXPECT_TRUE(a.json().is_discarded());

  server->setFault("user/info", demo::Fault::nonJson());
  // The status alone does not prove a usable answer: this one says 200 and still cannot be parsed.
  a = api("GET", "user/info");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.json().is_discarded());

  server->setFault("user/info", demo::Fault::dropped());
  a = api("GET", "user/info");
  // Status 0 stands for a request that got no HTTP answer at all; the reason is in the error text.
  EXPECT_EQ(a.status, 0);
  EXPECT_FALSE(a.error.empty());

  demo::Fault once = demo::Fault::delayed(std::chrono::milliseconds(50));
  // The fault is used up by the first request below, and the second one runs without it. Neither
  // leaves a fault name in the journal, which explains the two empty entries expected at the end.
  once.times = 1;
  server->setFault("user/info", once);
  EXPECT_EQ(api("GET", "user/info").status, 200);
  EXPECT_EQ(api("GET", "user/info").status, 200);

  // libsoup sends an idempotent request once more when its kept-alive connection drops, so the
  // dropped request may be journaled twice.
  std::vector<std::string> faults;
  for (const auto& e : server->journal("user/info")) {
    // Folds a "drop" into the one before it and keeps other repeats, so the two empty names at the
    // end are still counted separately.
    if (faults.empty() || e.fault != "drop" || faults.back() != "drop") faults.push_back(e.fault);
  }
  EXPECT_EQ(faults, (std::vector<std::string>{"status", "html403", "non_json", "drop", "", ""}));
  // Other routes are not touched.
  EXPECT_EQ(api("GET", "user/getSubscribe").status, 200);
}

TEST_F(DemoPanel, FlavoursDifferInServerRecordsAndPlanPrices) {
  for (auto flavour : {demo::Flavour::V2Board, demo::Flavour::XBoard, demo::Flavour::XiaoV2Board}) {
    // A new server for each dialect also means a new login, since the restart cleared the token.
    restart({.flavour = flavour});
    login();
    bool xboard = flavour == demo::Flavour::XBoard;
    Json servers = data(api("GET", "user/server/fetch"));
    ASSERT_TRUE(servers.is_array() && !servers.empty());
    for (const auto& s : servers) {
      EXPECT_EQ(s["host"], "127.0.0.1");
      // Comparing with the flag checks both directions: the key must be there for XBoard and
      // absent for the other two.
      EXPECT_EQ(s.contains("protocol_settings"), xboard) << s;
    }
    Json plans = data(api("GET", "user/plan/fetch"));
    ASSERT_TRUE(plans.is_array());
    const Json& starter = plans[0];
    if (xboard) {
      // The reference is const, and reading an absent key through a const Json is undefined, so
      // absence is tested with contains().
      EXPECT_FALSE(starter.contains("month_price"));
      // XBoard gives 15.0 in whole units where the others give 1500 in hundredths, so a client
      // must know the dialect before it shows a price.
      EXPECT_DOUBLE_EQ(starter["prices"]["monthly"].get<double>(), 15.0);
    } else {
      EXPECT_EQ(starter["month_price"], 1500);
      EXPECT_TRUE(starter["half_year_price"].is_null());
    }
    EXPECT_EQ(data(api("GET", "user/info")).contains("auto_renewal"), flavour == demo::Flavour::XiaoV2Board);
    // Gift cards have one route per dialect.
    Answer xb = api("POST", "user/gift-card/redeem", {{"code", "GIFT-BALANCE"}});
    Answer other = api("POST", "user/redeemgiftcard", {{"giftcard", "GIFT-BALANCE"}});
    EXPECT_EQ(xb.status, xboard ? 200 : 404);
    EXPECT_EQ(other.status, xboard ? 404 : 200);
  }
}

TEST_F(DemoPanel, SubscriptionTextHoldsEverySchemePlainOrBase64) {
  login();
  Json subscribe = data(api("GET", "user/getSubscribe"));
  std::string url = subscribe["subscribe_url"];
  ASSERT_EQ(url.rfind(server->baseUrl() + "/sub?token=", 0), 0u);

  // The address already has a query, so further options are joined with "&". Without the encoding
  // option the same list arrives as base64.
  Answer plain = http.send("GET", url + "&flag=general&encoding=plain");
  Answer encoded = http.send("GET", url + "&flag=general");
  ASSERT_EQ(plain.status, 200);
  ASSERT_EQ(encoded.status, 200);
  // A body that fails to decode gives an empty optional, which is unequal to any text, so no
  // separate check is needed.
  EXPECT_EQ(demo::fromBase64Url(encoded.body), plain.body);

  std::set<std::string> schemes;
  size_t start = 0;
  while (start < plain.body.size()) {
    size_t end = plain.body.find('\n', start);
    // When no newline is left, end is npos and the length becomes huge; substr cuts it at the end
    // of the text.
    std::string line = plain.body.substr(start, end - start);
    // The last line needs its own case: npos + 1 wraps round to 0 and the loop would start again
    // from the top forever.
    start = end == std::string::npos ? plain.body.size() : end + 1;
    if (line.empty()) continue;
    std::string scheme = line.substr(0, line.find("://"));
    schemes.insert(scheme);
    // A vmess link packs its address into an encoded body, so the host cannot be searched for in
    // the line.
    if (scheme != "vmess") {
      EXPECT_NE(line.find("@127.0.0.1:"), std::string::npos) << line;
    }
  }
  // "hysteria2" and "hy2" are two spellings of one scheme, and both must occur so that a link
  // parser meets each of them.
  EXPECT_EQ(schemes, (std::set<std::string>{"vmess", "vless", "trojan", "ss", "hysteria2", "hy2", "anytls"}));
  EXPECT_EQ(http.send("GET", server->baseUrl() + "/sub?token=wrong").status, 404);
}

TEST_F(DemoPanel, EncryptedBodiesBothWaysWithTheGivenCipher) {
  // Any reversible pair shows the envelope handling; the program wires the real format.
  demo::BodyCipher cipher;
  cipher.encrypt = [](const std::string& plain) { return "ENC:" + demo::base64(plain); };
  cipher.decrypt = [](const std::string& text) -> std::optional<std::string> {
    // An empty result says the text is not encrypted, which lets the server tell a plain body from
    // an encrypted one.
    if (text.rfind("ENC:", 0) != 0) return std::nullopt;
    return demo::fromBase64Url(text.substr(4));
  };
  demo::PanelOptions options;
  options.cipher = cipher;
  restart(options);

  Json body = {{"email", demo::kDemoEmail}, {"password", kPassword}};
  // Sent through http directly, because api() would send the body as plain JSON.
  Answer a = http.send("POST", server->apiBase() + "passport/auth/login", cipher.encrypt(body.dump()), "text/plain");
  ASSERT_EQ(a.status, 200);
  // Must stop the test on failure: the next line dereferences the decrypted result, which is empty
  // when the prefix is missing.
  ASSERT_EQ(a.body.rfind("ENC:", 0), 0u);
  Json answer = Json::parse(*cipher.decrypt(a.body));
  EXPECT_TRUE(answer["data"]["auth_data"].is_string());

  auto logins = server->journal("passport/auth/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_TRUE(logins[0].encryptedBody);
  EXPECT_EQ(logins[0].body["email"], demo::kDemoEmail);
  // The journal never keeps a password.
  EXPECT_EQ(logins[0].body["password"], "***");

  // Failures are encrypted too, and plain JSON bodies are still read.
  Answer bad = http.send("POST", server->apiBase() + "passport/auth/login", R"({"email":"x@example.com","password":"y"})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Json::parse(*cipher.decrypt(bad.body))["message"].is_string(), true);
}

TEST_F(DemoPanel, RouteDiscoveryAndOutsideServicesPointBackAtThePanel) {
  Answer doh = http.send("GET", server->baseUrl() + "/dns-query?name=api.example&type=TXT");
  ASSERT_EQ(doh.status, 200);
  // The data of a TXT record comes wrapped in quotes inside the JSON string, so a client has to
  // strip them before using the address.
  EXPECT_EQ(doh.json()["Answer"][0]["data"], "\"" + server->baseUrl() + "\"");
  Json list = http.send("GET", server->baseUrl() + "/candidates.json").json();
  EXPECT_EQ(list[0], server->baseUrl());
  // The site configuration is what a route probe asks for.
  EXPECT_TRUE(data(api("GET", "guest/comm/config")).contains("is_email_verify"));

  Answer ruleSet = http.send("GET", server->baseUrl() + "/mirror/rule-set/geosite-cn.srs");
  ASSERT_EQ(ruleSet.status, 200);
  EXPECT_EQ(ruleSet.body.substr(0, 3), "SRS");
  // The two location services name their fields differently, "lat" here and "latitude" below, so a
  // client needs a reader for each.
  Json first = http.send("GET", server->baseUrl() + "/json/?fields=query,lat,lon,country,city&lang=zh-CN").json();
  EXPECT_TRUE(first["lat"].is_number());
  Json second = http.send("GET", server->baseUrl() + "/geoip").json();
  EXPECT_TRUE(second["latitude"].is_number());

  // Map tiles: a PNG for every tile of the world in either variant, nothing outside it.
  for (const char* tile : {"/tiles/light/0/0/0", "/tiles/dark/6/25/56", "/tiles/light/18/262143/0"}) {
    Answer png = http.send("GET", server->baseUrl() + tile);
    ASSERT_EQ(png.status, 200) << tile;
    EXPECT_EQ(png.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << tile;
  }
  // At zoom 2 the highest index is 3, so 4 is out of range on either axis. The rest are an unknown
  // variant, a zoom above 18, a negative row and a path without a row.
  for (const char* tile : {"/tiles/light/2/4/0", "/tiles/light/2/0/4", "/tiles/grey/1/0/0", "/tiles/light/19/0/0",
                           "/tiles/light/1/0/-1", "/tiles/light/1/0"}) {
    EXPECT_EQ(http.send("GET", server->baseUrl() + tile).status, 404) << tile;
  }
}

TEST_F(DemoPanel, NoticesCarryHtmlMarkupAndAPopupTag) {
  login();
  Json notices = data(api("GET", "user/notice/fetch"));
  ASSERT_TRUE(notices.is_array());
  // Each flag is collected over the whole list, because the features may be spread over different
  // notices.
  bool html = false, markup = false, popup = false, hidden = false;
  for (const auto& n : notices) {
    std::string content = n["content"];
    html |= content.find("<p>") != std::string::npos;
    markup |= content.find("**") != std::string::npos;
    popup |= n["tags"].is_array() && !n["tags"].empty() && n["tags"][0] == "弹窗";
    // A notice with show 0 is still delivered, so whoever reads the list has to look at that
    // field.
    hidden |= n["show"] == 0;
  }
  EXPECT_TRUE(html && markup && popup && hidden);
}

TEST_F(DemoPanel, ControlRoutesDriveTheSameHooksOverHttp) {
  login();
  std::string tradeNo = data(api("POST", "user/order/save", {{"plan_id", 2}, {"period", "month_price"}}));
  // With "complete" 0 the payment is noted but the plan is not yet active, and the order stops at
  // status 1. The control routes are called without a token.
  Answer paid = http.send("POST", server->baseUrl() + "/_demo/orders/paid", Json{{"trade_no", tradeNo}, {"complete", 0}}.dump());
  ASSERT_EQ(paid.status, 200) << paid.body;
  EXPECT_EQ(data(api("GET", "user/order/check?trade_no=" + tradeNo)), 1);
  // An order at status 1 can still be completed. Leaving "complete" out finishes it with status 3,
  // and after that a further payment is refused.
  paid = http.send("POST", server->baseUrl() + "/_demo/orders/paid", Json{{"trade_no", tradeNo}}.dump());
  ASSERT_EQ(paid.status, 200) << paid.body;
  EXPECT_EQ(data(api("GET", "user/order/check?trade_no=" + tradeNo)), 3);
  EXPECT_EQ(http.send("POST", server->baseUrl() + "/_demo/orders/paid", Json{{"trade_no", tradeNo}}.dump()).status, 400);

  Answer fault = http.send("POST", server->baseUrl() + "/_demo/faults",
                           Json{{"route", "user/info"}, {"kind", "status"}, {"status", 500}, {"times", 1}}.dump());
  ASSERT_EQ(fault.status, 200) << fault.body;
  // With "times" at 1 the fault hits this request and is gone for the next.
  EXPECT_EQ(api("GET", "user/info").status, 500);
  EXPECT_EQ(api("GET", "user/info").status, 200);

  Answer expire = http.send("POST", server->baseUrl() + "/_demo/sessions/expire", Json{{"token", token}}.dump());
  ASSERT_EQ(expire.status, 200);
  EXPECT_EQ(api("GET", "user/info").status, 401);

  Json journal = http.send("GET", server->baseUrl() + "/_demo/journal").json();
  ASSERT_TRUE(journal.is_array());
  // The last entry is the refused request above, not the request that fetches the journal.
  EXPECT_EQ(journal.back()["route"], "user/info");
  EXPECT_EQ(journal.back()["status"], 401);
}

TEST_F(DemoPanel, RegistrationAndPasswordResetUseTheMailedCode) {
  Json site = data(api("GET", "guest/comm/config"));
  // Mail verification is off, so the registration below goes through without a code.
  EXPECT_EQ(site["is_email_verify"], 0);
  EXPECT_EQ(data(api("POST", "passport/auth/register", {{"email", "new@example.com"}, {"password", "new-password-1"}}))["auth_data"].is_string(), true);
  EXPECT_EQ(api("POST", "passport/auth/register", {{"email", "new@example.com"}, {"password", "new-password-1"}}).status, 400);

  EXPECT_EQ(data(api("POST", "passport/comm/sendEmailVerify", {{"email", "new@example.com"}})), true);
  auto code = server->lastEmailCode("new@example.com");
  ASSERT_TRUE(code);
  // A failed try must not use up the mailed code, since the next line still resets the password
  // with it.
  EXPECT_EQ(api("POST", "passport/auth/forget", {{"email", "new@example.com"}, {"password", "other-password-2"}, {"email_code", "000000"}}).status, 400);
  EXPECT_EQ(data(api("POST", "passport/auth/forget", {{"email", "new@example.com"}, {"password", "other-password-2"}, {"email_code", *code}})), true);
  EXPECT_EQ(api("POST", "passport/auth/login", {{"email", "new@example.com"}, {"password", "other-password-2"}}).status, 200);
}

TEST_F(DemoPanel, ABodyNestedBeyondTheLimitIsRefusedAndTheJournalStaysReadable) {
  // The brackets are balanced, so the text is proper JSON and nothing but its depth of more than
  // 100000 levels can be the reason for the refusal.
  const std::string deep = R"({"email":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(http.send("POST", server->apiBase() + "passport/auth/login", deep).status, 400);
  EXPECT_EQ(http.send("POST", server->baseUrl() + "/_demo/faults", deep).status, 400);
  const auto entries = server->journal("passport/auth/login");
  ASSERT_EQ(entries.size(), 1u);
  // The refused body is journaled as null. Keeping the nested value would make the journal itself
  // too deep to write out or parse.
  EXPECT_TRUE(entries[0].body.is_null());
  Answer journal = http.send("GET", server->baseUrl() + "/_demo/journal");
  EXPECT_EQ(journal.status, 200);
  EXPECT_TRUE(journal.json().is_array());
}

TEST_F(DemoPanel, StockV2BoardAbortsBusinessFailuresWith500AndRefusesAMissingTokenWith403) {
  demo::PanelOptions options;
  options.stock = true;
  restart(options);
  // The restart cleared the token, so this request is anonymous. It gets 403 here, where the
  // default options give 401.
  Answer anonymous = api("GET", "user/info");
  EXPECT_EQ(anonymous.status, 403);
  EXPECT_FALSE(anonymous.json().value("message", std::string()).empty());

  login();
  Answer refused = api("POST", "user/changePassword", {{"old_password", "wrong-one-1"}, {"new_password", "new-password-1"}});
  // The same mistake gives 400 without the stock option, so a client cannot take a 500 from such a
  // panel for an outage; the message tells the cause.
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.json()["message"], "旧密码有误");
  Answer fieldCheck = api("POST", "user/changePassword", {{"old_password", kPassword}, {"new_password", "short"}});
  EXPECT_EQ(fieldCheck.status, 422) << "field checks keep their status";
  EXPECT_TRUE(fieldCheck.json()["errors"].is_object());

  Json servers = data(api("GET", "user/server/fetch"));
  // Remembers which types came by. Without it the loop would also pass on a list that holds
  // neither of them.
  std::set<std::string> seen;
  for (const auto& record : servers) {
    if (record["type"] == "shadowsocks") {
      EXPECT_EQ(record["obfs"], "http");
      EXPECT_TRUE(record["obfs_settings"]["host"].is_string());
      EXPECT_TRUE(record["obfs_settings"]["path"].is_string());
      seen.insert("ss");
    } else if (record["type"] == "vmess") {
      EXPECT_TRUE(record["tlsSettings"]["serverName"].is_string());
      seen.insert("vmess");
    }
  }
  EXPECT_EQ(seen, (std::set<std::string>{"ss", "vmess"}));

  Json subscribe = data(api("GET", "user/getSubscribe"));
  Answer text = http.send("GET", subscribe["subscribe_url"].get<std::string>() + "&encoding=plain");
  // The notice about the days left until the reset travels URI-escaped inside the subscription, so
  // the search text is escaped the same way.
  EXPECT_NE(text.body.find(demo::uriEscape("距离下次重置剩余：12 天")), std::string::npos) << text.body;
  // Changes the server's state directly and points the account at a plan that does not exist, a
  // condition this test has no request for.
  server->withState([](demo::PanelState& s) { s.findAccount(demo::kDemoEmail)->planId = 999; });
  Answer noPlan = api("GET", "user/getSubscribe");
  EXPECT_EQ(noPlan.status, 500);
  EXPECT_EQ(noPlan.json()["message"], "订阅计划不存在");
}

TEST_F(DemoPanel, StockXBoardWrapsItsAnswersAndServesAQuerylessSubscriptionPath) {
  demo::PanelOptions options;
  options.flavour = demo::Flavour::XBoard;
  options.stock = true;
  restart(options);
  Answer anonymous = api("GET", "user/info");
  // The status matches the other stock dialect, but the envelope adds "status" and a "data" that
  // is null, so a reader must not take the presence of "data" for success.
  EXPECT_EQ(anonymous.status, 403);
  EXPECT_EQ(anonymous.json()["status"], "fail");
  EXPECT_TRUE(anonymous.json()["data"].is_null());
  EXPECT_FALSE(anonymous.json()["message"].get<std::string>().empty());

  login();
  Json info = api("GET", "user/info").json();
  EXPECT_EQ(info["status"], "success");
  EXPECT_TRUE(info.contains("error") && info["error"].is_null());
  // Json does not treat false and 0 as equal, so these checks demand real booleans and not the
  // numbers 0 and 1.
  EXPECT_EQ(info["data"]["banned"], false);
  EXPECT_EQ(info["data"]["remind_expire"], true);

  Json plans = data(api("GET", "user/plan/fetch"));
  ASSERT_FALSE(plans.empty());
  // Stock XBoard keeps the flat "month_price" key but with a fractional number, while the variant
  // without the stock option nests its prices. Key and number type together tell a client the
  // unit.
  EXPECT_TRUE(plans[0]["month_price"].is_number_float());
  EXPECT_FALSE(plans[0].contains("prices"));
  EXPECT_EQ(plans[0]["show"], true);
  // A plain list here, where the default server gives an object keyed by session id.
  EXPECT_TRUE(data(api("GET", "user/getActiveSession")).is_array());

  for (const auto& record : data(api("GET", "user/server/fetch"))) {
    EXPECT_FALSE(record.contains("host") || record.contains("port") || record.contains("protocol_settings")) << record;
  }

  const std::string url = data(api("GET", "user/getSubscribe"))["subscribe_url"];
  ASSERT_EQ(url.rfind(server->baseUrl() + "/s/", 0), 0u) << url;
  EXPECT_EQ(url.find('?'), std::string::npos);
  EXPECT_EQ(http.send("GET", url).status, 200);
  EXPECT_EQ(http.send("GET", url + "?flag=general").status, 200);
  // With no "?" in the address the "&" does not start a query but becomes part of the path, and
  // the token is no longer recognised. A client has to check for "?" before it adds options.
  EXPECT_EQ(http.send("GET", url + "&flag=general").status, 403) << "the suffix glued to the token";

  Answer refused = api("POST", "user/changePassword", {{"old_password", "wrong-one-1"}, {"new_password", "new-password-1"}});
  EXPECT_EQ(refused.json()["status"], "fail");
  EXPECT_EQ(refused.json()["message"], "旧密码有误");
}

}  // namespace

namespace {

// 200 characters that end in a run of at least 150 without a space or a hyphen, with Latin, CJK
// and emoji in it.
void expectLong(const std::string& text, const std::string& what) {
  // Comes first because g_utf8_strlen expects valid UTF-8; a text cut in the middle of a character
  // would make the counts below meaningless.
  ASSERT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr)) << what;
  EXPECT_EQ(g_utf8_strlen(text.c_str(), -1), static_cast<glong>(demo::kLongTextLength)) << what << ": " << text;
  // The run starts after the last place where a line could break; without such a place the whole
  // text is the run.
  const std::size_t gap = text.find_last_of(" -\n");
  const std::string run = gap == std::string::npos ? text : text.substr(gap + 1);
  EXPECT_GE(g_utf8_strlen(run.c_str(), -1), 150) << what << ": " << text;
  EXPECT_NE(text.find("长文本"), std::string::npos) << what;
  EXPECT_NE(text.find("🚀"), std::string::npos) << what;
}

TEST(LongTexts, ARunUpToTheLengthThatASecondPassKeeps) {
  const std::string once = demo::lengthened("🇯🇵 日本 01");
  // The original text stays at the front, so an entry can still be recognised. The length counts
  // code points, and the flag alone makes up two of them.
  EXPECT_EQ(once.rfind("🇯🇵 日本 01", 0), 0u);
  EXPECT_EQ(g_utf8_strlen(once.c_str(), -1), static_cast<glong>(demo::kLongTextLength));
  // A text that passes through the lengthening twice on its way to the answer must not grow beyond
  // the limit.
  EXPECT_EQ(demo::lengthened(once), once);
  expectLong(demo::lengthened(""), "an empty text");
}

TEST_F(DemoPanel, TheLongTextModeLengthensEveryTextTheScreensShow) {
  demo::PanelOptions options;
  options.longTexts = true;
  options.flavour = demo::Flavour::XiaoV2Board;
  restart(options);
  login();
  // Taking and returning the list by value matters for the loops below. The "codes" element, for
  // one, is a reference into a temporary answer that is gone before the first pass; the returned
  // copy lives as long as the loop. The check for an empty list keeps a loop from passing without
  // testing anything.
  auto some = [](Json list) {
    EXPECT_TRUE(list.is_array() && !list.empty()) << list.dump();
    return list;
  };
  for (const auto& plan : some(data(api("GET", "user/plan/fetch")))) expectLong(plan["name"], "plan name");
  for (const auto& notice : some(data(api("GET", "user/notice/fetch")))) {
    expectLong(notice["title"], "notice title");
    const std::string content = notice["content"];
    // The content is markup around other text, so it is searched for the long run instead of being
    // measured as a whole.
    EXPECT_NE(content.find(demo::lengthened("")), std::string::npos) << content;
  }
  for (const auto& order : some(data(api("GET", "user/order/fetch")))) expectLong(order["period"], "order period");
  // The rate becomes long text as well, so a screen cannot count on it being a short number.
  for (const auto& record : some(data(api("GET", "user/stat/getTrafficLog")))) expectLong(record["server_rate"], "rate");
  for (const auto& ticket : some(data(api("GET", "user/ticket/fetch")))) expectLong(ticket["subject"], "ticket subject");
  Json ticket = data(api("GET", "user/ticket/fetch?id=1"));
  for (const auto& message : some(ticket["message"])) expectLong(message["message"], "ticket message");
  for (const auto& code : some(data(api("GET", "user/invite/fetch"))["codes"])) expectLong(code["code"], "invite code");
  for (const auto& server : some(data(api("GET", "user/server/fetch")))) expectLong(server["name"], "node name");
  Answer refused = api("POST", "user/coupon/check", {{"code", "NO-SUCH"}, {"plan_id", 1}});
  expectLong(refused.json()["message"], "error message");
  // Even a message that the test supplies itself is lengthened on its way out, so "down" arrives
  // as a long text.
  server->setFault("user/info", demo::Fault::withStatus(500, R"({"message":"down"})"));
  expectLong(api("GET", "user/info").json()["message"], "an injected error message");
}

}  // namespace
