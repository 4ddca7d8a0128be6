// The control API client against the stand-in core, and against a fake server for the odd
// answers a core may give; the traffic monitor on top of the stream.
#include <set>

#include <gtest/gtest.h>

#include "client/services/log_buffer.h"
#include "client/services/singbox/core_config_settings.h"
#include "client/services/singbox/singbox_clash_api.h"
#include "client/services/traffic_monitor.h"
#include "platform/async/run.h"
#include "platform/async/virtual_clock.h"
#include "tests/unit/coreconfig/config_inputs.h"
#include "support/core/test_log.h"
#include "support/env/test_env.h"
#include "tests/unit/coreconfig/running_core.h"

using client::ClashApiEndpoint;
using client::SingboxClashApi;
using client::TrafficMonitor;
using client::TrafficSnapshot;
using coreconfig_test::Json;
using coreconfig_test::kOddTag;
using coreconfig_test::RunningCore;
namespace clash_api_test {

using namespace std::chrono_literals;

namespace {

// Where the delay tests measure to, as the home engine hands it.
std::string testUrl() { return client::CoreConfigSettings::fromDeployment().connectivityTestUrl; }

// A control API client of its own on 127.0.0.1:`port`.
SingboxClashApi clientAt(int port, std::string secret) {
  return SingboxClashApi([port, secret] { return ClashApiEndpoint{"127.0.0.1:" + std::to_string(port), secret}; });
}

template <class T>
T await(async::Task<T> task) {
  return async::blockOn(std::move(task));
}

std::size_t logLinesWith(const std::string& prefix) {
  std::size_t count = 0;
  for (const auto& entry : test_log::buffer().entries()) count += entry.message.find(prefix) != std::string::npos;
  return count;
}

// A control API that answers whatever a test puts in: per path, a status, a body (bytes as
// given) and a content type; and a traffic socket that sends the given frames.
class FakeApi {
 public:
  struct Answer {
    guint status = 200;
    std::string body;
  };
  struct Frame {
    bool binary = false;
    std::string data;
  };

  FakeApi() {
    _server.reset(soup_server_new("raw-paths", TRUE, nullptr));
    soup_server_add_handler(_server.get(), nullptr, &FakeApi::serve, this, nullptr);
    soup_server_add_websocket_handler(_server.get(), "/traffic", nullptr, nullptr, &FakeApi::socket, this, nullptr);
    port = coreconfig_test::listenOnLoopback(_server.get());
  }

  std::map<std::string, Answer> answers;  // by raw path
  std::set<std::string> held;             // raw paths whose answers wait for answerHeld()
  std::vector<Frame> frames;
  std::vector<std::string> requests;  // method + " " + raw path + "?" + query
  std::set<int> peers;                 // the client ports the requests came from
  int port = 0;

  // Gives the answers held so far, and holds no more.
  void answerHeld() {
    held.clear();
    for (auto& [message, path] : _waiting) {
      answer(message.get(), path);
      soup_server_message_unpause(message.get());
    }
    _waiting.clear();
  }
  // Traffic sockets the client has not closed.
  std::size_t openSockets() const {
    std::size_t open = 0;
    for (const auto& s : _sockets) open += soup_websocket_connection_get_state(s.get()) == SOUP_WEBSOCKET_STATE_OPEN;
    return open;
  }

 private:
  void answer(SoupServerMessage* msg, const std::string& path) {
    auto it = answers.find(path);
    Answer answer = it != answers.end() ? it->second : Answer{404, R"({"message":"Resource not found"})"};
    soup_server_message_set_status(msg, answer.status, nullptr);
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, answer.body.data(), answer.body.size());
  }
  static void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
    auto* api = static_cast<FakeApi*>(self);
    GUri* uri = soup_server_message_get_uri(msg);
    const char* query = g_uri_get_query(uri);
    api->requests.push_back(std::string(soup_server_message_get_method(msg)) + " " + path + (query ? std::string("?") + query : ""));
    GSocketAddress* peer = soup_server_message_get_remote_address(msg);
    if (G_IS_INET_SOCKET_ADDRESS(peer)) api->peers.insert(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(peer)));
    if (api->held.count(path)) {
      soup_server_message_pause(msg);
      api->_waiting.emplace_back(glib::retain(msg), path);
      return;
    }
    api->answer(msg, path);
  }
  static void socket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection, gpointer self) {
    auto* api = static_cast<FakeApi*>(self);
    for (const auto& frame : api->frames) {
      if (frame.binary) {
        soup_websocket_connection_send_binary(connection, frame.data.data(), frame.data.size());
      } else {
        soup_websocket_connection_send_text(connection, frame.data.c_str());
      }
    }
    api->_sockets.emplace_back(glib::retain(connection));
  }
  glib::Ref<SoupServer> _server;
  std::vector<glib::Ref<SoupWebsocketConnection>> _sockets;
  std::vector<std::pair<glib::Ref<SoupServerMessage>, std::string>> _waiting;
};

}  // namespace

TEST(ClashApi, EncodesNamesAsTheCoreExpects) {
  EXPECT_EQ(SingboxClashApi::encodePathComponent("HK 01 (2)"), "HK%2001%20(2)");
  EXPECT_EQ(SingboxClashApi::encodePathComponent("节点选择"), "%E8%8A%82%E7%82%B9%E9%80%89%E6%8B%A9");
  EXPECT_EQ(SingboxClashApi::encodePathComponent(kOddTag), "a%2Fb%25c%2Bd%23e%20f");
  EXPECT_EQ(SingboxClashApi::encodeQueryComponent("http://x.test/a b~"), "http%3A%2F%2Fx.test%2Fa+b~");
}

TEST(ClashApi, EveryCoreStartGetsAFreshSecret) {
  const std::string a = SingboxClashApi::newSecret();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(SingboxClashApi::newSecret(), a);
}

TEST(ClashApi, AgainstTheStandInCore) {
  auto inputs = coreconfig_test::sampleInputs();
  inputs.nodes.push_back(client::NodeRecord{{"protocol", "trojan"}, {"name", kOddTag}, {"address", "127.0.0.1"}, {"port", 1}, {"uuid", "p"}});
  RunningCore core(inputs, Json{{"delays", {{kOddTag, 77}, {"HK 01", 30}}}, {"history", {{"Plain 04", {12, 34}}}}});
  ASSERT_TRUE(core.waitForEvent("started")) << core.child->stderrTail();
  SingboxClashApi clash = clientAt(core.inputs.clashApiPort, core.inputs.clashApiSecret);

  // The odd tag round-trips through every call.
  await(clash.switchNode(kOddTag));
  EXPECT_EQ(await(clash.fetchGroupNow("节点选择")), kOddTag);
  auto group = await(clash.fetchGroupInfo("节点选择"));
  ASSERT_TRUE(group);
  EXPECT_EQ((*group)["all"].back(), kOddTag);
  EXPECT_EQ(await(clash.measureNodeLatencyViaClashApi(kOddTag, 5s, testUrl())), 77);
  EXPECT_EQ(await(clash.fetchNodeCachedLatency(kOddTag)), 77);
  // A group is measured through its current member.
  EXPECT_EQ(await(clash.measureNodeLatencyViaClashApi("节点选择", 5s, testUrl())), 77);
  EXPECT_EQ(await(clash.fetchNodeCachedLatency("Plain 04")), 34);

  await(clash.setClashMode("global"));
  auto configs = await(clash.fetchClashConfig());
  ASSERT_TRUE(configs);
  EXPECT_EQ((*configs)["mode"], "global");
  // Refused changes fail instead of passing for a success.
  EXPECT_THROW(await(clash.switchNode("Ghost")), std::exception);
  EXPECT_THROW(await(clash.setClashMode("nonsense")), std::exception);

  bool sawTimeout = false;
  for (const auto& event : core.events()) {
    if (event.value("event", "") != "api" || !event.contains("query")) continue;
    std::string query = event["query"];
    sawTimeout |= query.rfind("timeout=5000&url=http%3A%2F%2F", 0) == 0;
  }
  EXPECT_TRUE(sawTimeout);

  // A wrong secret is refused by the core and reads as none.
  SingboxClashApi wrong = clientAt(core.inputs.clashApiPort, "wrong");
  EXPECT_EQ(await(wrong.fetchGroupNow("节点选择")), std::nullopt);
  EXPECT_THROW(await(wrong.switchNode("HK 01")), std::exception);
}

TEST(ClashApi, OddAnswers) {
  FakeApi api;
  SingboxClashApi clash = clientAt(api.port, "");
  const std::string selector = "/group/" + SingboxClashApi::encodePathComponent("节点选择");
  api.answers["/configs"] = {404, R"({"message":"not here"})"};
  EXPECT_EQ(await(clash.fetchClashConfig()), Json({{"message", "not here"}}));
  api.answers["/configs"] = {200, "[1,2]"};
  EXPECT_EQ(await(clash.fetchClashConfig()), std::nullopt);
  api.answers[selector] = {200, "{\"now\":\"\xff\xfe\"}"};
  EXPECT_EQ(await(clash.fetchGroupInfo("节点选择")), std::nullopt);
  api.answers[selector] = {200, R"({"now":"   "})"};
  EXPECT_EQ(await(clash.fetchGroupNow("节点选择")), std::nullopt);
  api.answers[selector] = {200, R"({"now":" HK 01 "})"};
  EXPECT_EQ(await(clash.fetchGroupNow("节点选择")), "HK 01");

  api.answers["/proxies/HK%2001/delay"] = {200, R"({"delay":0})"};
  EXPECT_EQ(await(clash.measureNodeLatencyViaClashApi("HK 01", 5s, testUrl())), 0);
  EXPECT_EQ(api.requests.back().substr(0, 40), "GET /proxies/HK%2001/delay?timeout=5000&");
  api.answers["/proxies/HK%2001/delay"] = {503, R"({"message":"An error occurred in the delay test"})"};
  EXPECT_EQ(await(clash.measureNodeLatencyViaClashApi("HK 01", 5s, testUrl())), std::nullopt);
  api.answers["/proxies/HK%2001"] = {200, R"({"history":[{"delay":20},{"delay":0}]})"};
  EXPECT_EQ(await(clash.fetchNodeCachedLatency("HK 01")), std::nullopt);
  api.answers["/proxies/HK%2001"] = {200, R"({"history":[{"delay":0},{"delay":25}]})"};
  EXPECT_EQ(await(clash.fetchNodeCachedLatency("HK 01")), 25);
  api.answers["/proxies/HK%2001"] = {200, R"({"history":[]})"};
  EXPECT_EQ(await(clash.fetchNodeCachedLatency("HK 01")), std::nullopt);

  api.answers["/proxies/" + SingboxClashApi::encodePathComponent("节点选择")] = {500, "{}"};
  EXPECT_THROW(await(clash.switchNode("HK 01")), std::exception);
}

async::Task<void> noteNoConfiguration(SingboxClashApi& clash, bool* none) {
  auto configs = co_await clash.fetchClashConfig();
  if (!configs) *none = true;
}

// A caller whose scope stops while the core still owes its answer hears of the stop, not of an
// answer without a configuration that it would act on.
TEST(ClashApi, AStopWhileTheCoreOwesItsAnswerEndsTheCaller) {
  FakeApi api;
  SingboxClashApi clash = clientAt(api.port, "");
  api.held.insert("/configs");
  bool answeredNone = false;
  async::Scope scope;
  scope.spawn(noteNoConfiguration(clash, &answeredNone), "configuration under a stop");
  ASSERT_TRUE(async::pumpUntil([&] { return api.requests.size() == 1; }));
  scope.cancel();
  ASSERT_TRUE(async::pumpUntil([&] { return scope.pending() == 0; }));
  EXPECT_FALSE(answeredNone);
}

TEST(ClashApi, CallsShareKeptAliveConnections) {
  FakeApi api;
  SingboxClashApi clash = clientAt(api.port, "s");
  api.answers["/group/" + SingboxClashApi::encodePathComponent("节点选择")] = {200, R"({"now":"HK 01"})"};
  api.answers["/proxies/" + SingboxClashApi::encodePathComponent("节点选择")] = {200, "{}"};
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(await(clash.fetchGroupNow("节点选择")), "HK 01");
    // What the session does once an answer is in (the connection goes back to its idle set).
    async::drainMainContext();
  }
  EXPECT_EQ(api.peers.size(), 1u) << "reads: a connection of their own for each call";
  for (int i = 0; i < 20; ++i) {
    await(clash.switchNode("HK 01"));
    async::drainMainContext();
  }
  EXPECT_EQ(api.requests.size(), 40u);
  EXPECT_EQ(api.peers.size(), 1u) << "a connection of its own for each call";
}

// Two clients in one process keep each to its own kept-alive connection: neither is handed the
// other's.
TEST(ClashApi, TwoClientsShareNoConnection) {
  FakeApi api;
  SingboxClashApi a = clientAt(api.port, "a"), b = clientAt(api.port, "b");
  api.answers["/group/" + SingboxClashApi::encodePathComponent("节点选择")] = {200, R"({"now":"HK 01"})"};
  for (int i = 0; i < 5; ++i) {
    for (SingboxClashApi* clash : {&a, &b}) {
      EXPECT_EQ(await(clash->fetchGroupNow("节点选择")), "HK 01");
      async::drainMainContext();
    }
  }
  EXPECT_EQ(api.requests.size(), 10u);
  EXPECT_EQ(api.peers.size(), 2u) << "one connection for both clients, or one per call";
}

async::Task<void> noteGroupNow(SingboxClashApi* clash, std::optional<std::string>* now) {
  *now = co_await clash->fetchGroupNow("节点选择");
}

// A call under way keeps what it uses: the client that made it may go before the answer comes.
TEST(ClashApi, ACallUnderWayOutlastsItsClient) {
  FakeApi api;
  const int port = api.port;
  auto clash = std::make_unique<SingboxClashApi>([port] { return ClashApiEndpoint{"127.0.0.1:" + std::to_string(port), "s"}; });
  const std::string selector = "/group/" + SingboxClashApi::encodePathComponent("节点选择");
  api.answers[selector] = {200, R"({"now":"HK 01"})"};
  api.held.insert(selector);
  std::optional<std::string> now;
  async::Scope scope;
  scope.spawn(noteGroupNow(clash.get(), &now), "group under way");
  ASSERT_TRUE(async::pumpUntil([&] { return api.requests.size() == 1; }));
  clash.reset();
  api.answerHeld();
  ASSERT_TRUE(async::pumpUntil([&] { return scope.pending() == 0; }));
  EXPECT_EQ(now, "HK 01");
}

TEST(ClashApi, NodeNamesInTheLogStayOnTheirLine) {
  FakeApi api;
  SingboxClashApi clash = clientAt(api.port, "s");
  test_log::buffer().clear();
  const std::string forged = "HK\n12:00:00 [E] forged record";
  const std::string path = "/proxies/" + SingboxClashApi::encodePathComponent(forged);
  // Answers that are no JSON: each read fails and logs the name it asked for.
  for (const std::string& p : {"/group/" + SingboxClashApi::encodePathComponent(forged), path, path + "/delay"}) {
    api.answers[p] = {200, "not json"};
  }
  await(clash.fetchGroupInfo(forged));
  await(clash.measureNodeLatencyViaClashApi(forged, 1s, testUrl()));
  await(clash.fetchNodeCachedLatency(forged));
  std::size_t lines = 0;
  for (const auto& entry : test_log::buffer().entries()) {
    if (entry.message.find("forged record") == std::string::npos) continue;
    ++lines;
    EXPECT_EQ(entry.message.find('\n'), std::string::npos) << entry.message;
  }
  EXPECT_EQ(lines, 3u);
}

TEST(ClashApi, TrafficMonitorFollowsTheStream) {
  FakeApi api;
  SingboxClashApi clash = clientAt(api.port, "s");
  TrafficMonitor monitor(clash);
  api.frames = {{true, "\x01\x02"}, {false, "ping"}, {false, R"({"up":"x","down":5})"}, {false, R"({"up":1.9,"down":2048})"}};
  std::vector<TrafficSnapshot> seen;
  auto listening = monitor.traffic().listen([&](const TrafficSnapshot& s) { seen.push_back(s); });
  monitor.start();
  ASSERT_TRUE(async::pumpUntil([&] { return !seen.empty(); }, 5s));
  EXPECT_EQ(seen, (std::vector<TrafficSnapshot>{{1, 2048}}));
  EXPECT_EQ(monitor.traffic().value(), (TrafficSnapshot{1, 2048}));
  monitor.stop();
  EXPECT_EQ(monitor.traffic().value(), TrafficSnapshot{});
  EXPECT_FALSE(monitor.running());
}

TEST(ClashApi, WithNoCoreRunningTheMonitorStaysAtZero) {
  SingboxClashApi clash = clientAt(test_env::freeLoopbackPort(), "s");
  TrafficMonitor monitor(clash);
  std::size_t before = logLinesWith("[ClashAPI] traffic ws error: ");
  monitor.start();
  ASSERT_TRUE(async::pumpUntil([&] { return !monitor.running(); }, 5s));
  EXPECT_EQ(monitor.traffic().value(), TrafficSnapshot{});
  EXPECT_EQ(logLinesWith("[ClashAPI] traffic ws error: "), before + 1);
}

TEST(ClashApi, TrafficFromTheStandInCore) {
  RunningCore core(coreconfig_test::sampleInputs(), Json{{"traffic_frames", {{{"up", 10}, {"down", 20}}}}});
  ASSERT_TRUE(core.waitForEvent("started")) << core.child->stderrTail();
  SingboxClashApi clash = clientAt(core.inputs.clashApiPort, core.inputs.clashApiSecret);
  TrafficMonitor monitor(clash);
  monitor.start();
  EXPECT_TRUE(async::pumpUntil([&] { return monitor.traffic().value() == TrafficSnapshot{10, 20}; }, 5s));
  // A core that goes away ends the stream; the value falls back to zero.
  core.child->signal(SIGTERM);
  core.waitForExit();
  EXPECT_TRUE(async::pumpUntil([&] { return !monitor.running(); }, 5s));
  EXPECT_EQ(monitor.traffic().value(), TrafficSnapshot{});
}

// Two monitors side by side follow each its own client's stream and keep each its own value:
// one starting or stopping leaves the other's running and its value as it was.
TEST(ClashApi, TwoMonitorsKeepTheirOwnTraffic) {
  FakeApi first, second;
  first.frames = {{false, R"({"up":1,"down":2})"}};
  second.frames = {{false, R"({"up":3,"down":4})"}};
  SingboxClashApi a = clientAt(first.port, "a"), b = clientAt(second.port, "b");
  TrafficMonitor ofA(a), ofB(b);
  ofA.start();
  ASSERT_TRUE(async::pumpUntil([&] { return ofA.traffic().value() == TrafficSnapshot{1, 2}; }, 5s));
  ofB.start();
  ASSERT_TRUE(async::pumpUntil([&] { return ofB.traffic().value() == TrafficSnapshot{3, 4}; }, 5s));
  async::drainMainContext();
  EXPECT_EQ(ofA.traffic().value(), (TrafficSnapshot{1, 2})) << "b's start changed a's value";
  EXPECT_TRUE(ofA.running()) << "b's start stopped a's monitor";
  ofB.stop();
  async::drainMainContext();
  EXPECT_EQ(ofB.traffic().value(), TrafficSnapshot{});
  EXPECT_EQ(ofA.traffic().value(), (TrafficSnapshot{1, 2})) << "b's stop changed a's value";
  EXPECT_TRUE(ofA.running()) << "b's stop stopped a's monitor";
  EXPECT_EQ(first.openSockets(), 1u);
}

// A monitor that goes ends the stream it followed, though the client stays: the core's socket
// closes, and no frame the core sends later can reach the monitor.
TEST(ClashApi, AMonitorThatGoesEndsItsStream) {
  FakeApi api;
  api.frames = {{false, R"({"up":1,"down":2})"}};
  SingboxClashApi clash = clientAt(api.port, "s");
  {
    TrafficMonitor monitor(clash);
    monitor.start();
    ASSERT_TRUE(async::pumpUntil([&] { return monitor.traffic().value() == TrafficSnapshot{1, 2}; }, 5s));
    ASSERT_EQ(api.openSockets(), 1u);
  }
  EXPECT_TRUE(async::pumpUntil([&] { return api.openSockets() == 0; }, 5s));
}

async::Task<void> noteEnd(async::Task<void> stream, bool* ended) {
  co_await std::move(stream);
  *ended = true;
}

// Two clients in one process talk each to its own core, and each keeps its own traffic stream:
// one stream starting or closing leaves the other's running.
TEST(ClashApi, TwoClientsSideBySideKeepToTheirOwnCore) {
  FakeApi first, second;
  SingboxClashApi a = clientAt(first.port, "a"), b = clientAt(second.port, "b");
  const std::string selector = "/group/" + SingboxClashApi::encodePathComponent("节点选择");
  first.answers[selector] = {200, R"({"now":"HK 01"})"};
  second.answers[selector] = {200, R"({"now":"JP 02"})"};
  EXPECT_EQ(await(a.fetchGroupNow("节点选择")), "HK 01");
  EXPECT_EQ(await(b.fetchGroupNow("节点选择")), "JP 02");

  first.frames = {{false, R"({"up":1,"down":2})"}};
  second.frames = {{false, R"({"up":3,"down":4})"}};
  std::vector<std::int64_t> downA, downB;
  bool endedA = false, endedB = false;
  async::Scope scope;
  scope.spawn(noteEnd(a.subscribeTraffic([&](std::int64_t down, std::int64_t) { downA.push_back(down); }), &endedA),
              "traffic of a");
  ASSERT_TRUE(async::pumpUntil([&] { return !downA.empty(); }, 5s));
  scope.spawn(noteEnd(b.subscribeTraffic([&](std::int64_t down, std::int64_t) { downB.push_back(down); }), &endedB),
              "traffic of b");
  ASSERT_TRUE(async::pumpUntil([&] { return !downB.empty(); }, 5s));
  async::drainMainContext();
  EXPECT_FALSE(endedA) << "b's stream ended a's";
  EXPECT_EQ(downA, std::vector<std::int64_t>{2});
  EXPECT_EQ(downB, std::vector<std::int64_t>{4});

  await(a.closeTraffic());
  ASSERT_TRUE(async::pumpUntil([&] { return endedA; }, 5s));
  async::drainMainContext();
  EXPECT_FALSE(endedB) << "closing a's stream closed b's";
  await(b.closeTraffic());
  EXPECT_TRUE(async::pumpUntil([&] { return endedB; }, 5s));
}

}  // namespace clash_api_test
