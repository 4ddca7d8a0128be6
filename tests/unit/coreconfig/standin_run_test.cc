// The stand-in core in run mode, as a child process: the control API, the mixed inbound with
// its traffic stream, reloads, refusals and signals.
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/async/run.h"
#include "platform/process/process.h"
#include "support/env/test_env.h"
#include "tests/unit/coreconfig/config_inputs.h"
#include "tests/unit/coreconfig/running_core.h"

using coreconfig_test::encodeComponent;
using coreconfig_test::Json;
using coreconfig_test::kOddTag;
using coreconfig_test::RunningCore;

namespace {

// The selector's tag is not ASCII, so it has to be escaped before it goes into a request path.
const std::string kSelector = encodeComponent("节点选择");

// A loopback socket that accepts connections (the kernel completes them from the backlog).
class ListeningSocket {
 public:
  // The port in `address` stays 0, which asks the kernel for a free one; getsockname then reads
  // back the port it chose. Nothing here calls accept, so up to the backlog connections just wait
  // in the queue, which is enough for a connect time or an occupied port.
  ListeningSocket() {
    _fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(_fd, 16);
    socklen_t length = sizeof address;
    getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  // Releases the port, so the object has to live as long as the test counts on the port being
  // taken or reachable.
  ~ListeningSocket() { close(_fd); }
  int port = 0;

 private:
  int _fd;
};

// Adds a node with the awkward tag whose server is this machine. Given the port of a
// ListeningSocket, its delay can really be measured, without a network.
client::SingboxConfigInputs inputsWithOddNode(int port) {
  auto inputs = coreconfig_test::sampleInputs();
  inputs.nodes.push_back(client::NodeRecord{{"protocol", "trojan"}, {"name", kOddTag}, {"address", "127.0.0.1"}, {"port", port},
                              {"uuid", "pw"}});
  return inputs;
}

// A web page on loopback for the proxied requests.
class PageServer {
 public:
  // The handler gets `this` as its data, so the object must stay where it was built while the
  // server lives. The null path makes the handler answer requests for any path. Answers are sent
  // from the main loop, so a client in the same thread must not block it.
  explicit PageServer(std::string body) : _body(std::move(body)) {
    _server.reset(soup_server_new(nullptr, nullptr));
    soup_server_add_handler(_server.get(), nullptr, &PageServer::serve, this, nullptr);
    port = coreconfig_test::listenOnLoopback(_server.get());
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/page"; }
  int port = 0;

 private:
  // Static because libsoup calls it through a plain C function pointer; the object comes back
  // through `self`.
  static void serve(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
    const std::string& body = static_cast<PageServer*>(self)->_body;
    soup_server_message_set_status(msg, 200, nullptr);
    // SOUP_MEMORY_COPY gives the message its own copy of the bytes, so an answer still being sent
    // does not depend on `_body`.
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, body.data(), body.size());
  }
  std::string _body;
  // Declared after `_body` and therefore destroyed before it, so the text outlives this reference
  // to the server that reads it.
  glib::Ref<SoupServer> _server;
};

// Gives just what curl wrote to its output, not its exit status. A failed request shows up as text
// that differs from the expected page. The --noproxy option takes the place of a NO_PROXY
// variable, which could otherwise send loopback requests past the proxy under test.
std::string curl(std::vector<std::string> proxyArgs, const std::string& url) {
  std::vector<std::string> argv{"curl", "-s", "--max-time", "10", "--noproxy", ""};
  argv.insert(argv.end(), proxyArgs.begin(), proxyArgs.end());
  argv.push_back(url);
  proc::RunOptions options;
  // Longer than curl's own limit of 10 s, so curl normally gives up by itself first and this one
  // catches a process that hangs.
  options.timeout = std::chrono::seconds(15);
  return async::blockOn(proc::run(argv, options)).out;
}

}  // namespace

TEST(StandinRun, ControlApiSelectorModesAndDelays) {
  // Must exist before the core is configured, as its port goes into the odd node, and must stay
  // open for the delay calls further down.
  ListeningSocket target;
  // The control file fixes two delays: 42 is reported as it stands, and -1 makes the node's
  // measurement fail, seen below as status 503. The odd node has no entry, so it is measured for
  // real.
  RunningCore core(inputsWithOddNode(target.port), Json{{"delays", {{"HK 01", 42}, {"Plain 04", -1}}}});
  ASSERT_TRUE(core.waitForEvent("started")) << core.child->stderrTail();

  // An optional that holds an empty text is not the same as none: it replaces the default Bearer
  // header, while leaving the argument out would send the right secret.
  EXPECT_EQ(core.api("GET", "/", "", std::string()).status, 401u);
  EXPECT_EQ(core.api("GET", "/", "", "Bearer wrong").status, 401u);
  EXPECT_EQ(core.api("GET", "/").body, R"({"hello":"clash"})");
  EXPECT_EQ(Json::parse(core.api("GET", "/version").body)["premium"], true);
  EXPECT_EQ(Json::parse(core.api("GET", "/proxies").body)["proxies"]["节点选择"]["type"], "Selector");

  // A tag with "/", "%", "+", "#" and a blank, escaped as a path segment.
  const std::string odd = encodeComponent(kOddTag);
  // The tag travels in two forms: plain inside this JSON body and escaped in the paths.
  Json pick{{"name", kOddTag}};
  EXPECT_EQ(core.api("PUT", "/proxies/" + kSelector, pick.dump()).status, 204u);
  EXPECT_EQ(Json::parse(core.api("GET", "/group/" + kSelector).body)["now"], kOddTag);
  EXPECT_EQ(Json::parse(core.api("GET", "/proxies/" + odd).body)["name"], kOddTag);
  // Three different refusals follow: an unknown member of a real group gives 400, an unknown group
  // gives 404, and so does asking for a plain node under /group/.
  EXPECT_EQ(core.api("PUT", "/proxies/" + kSelector, Json{{"name", "Ghost"}}.dump()).status, 400u);
  EXPECT_EQ(core.api("PUT", "/proxies/Ghost", pick.dump()).status, 404u);
  EXPECT_EQ(core.api("GET", "/group/" + odd).status, 404u);

  // Delays: the TCP connect time to the node's server, fixed ones from the control file, and
  // the selector measured through its current member.
  auto delay = core.api("GET", "/proxies/" + odd + "/delay?timeout=5000&url=http%3A%2F%2F127.0.0.1%2F");
  ASSERT_EQ(delay.status, 200u) << delay.body;
  // A loopback connect can take less than a millisecond, yet a successful measurement is expected
  // to report at least 1.
  EXPECT_GE(Json::parse(delay.body)["delay"].get<int>(), 1);
  // The single measurement above must have left exactly one history entry, so a second delay call
  // on this node before this line would break the count.
  EXPECT_EQ(Json::parse(core.api("GET", "/proxies/" + odd).body)["history"].size(), 1u);
  // The url "x" cannot be fetched, which does not matter, since the figure comes from the control
  // file.
  EXPECT_EQ(core.api("GET", "/proxies/" + encodeComponent("HK 01") + "/delay?timeout=5000&url=x").body, R"({"delay":42})");
  EXPECT_EQ(core.api("GET", "/proxies/" + encodeComponent("Plain 04") + "/delay?timeout=5000&url=x").status, 503u);
  // The selector points to the odd node since the PUT above, so this connects to `target` again.
  // The time varies, hence the test for the presence of "delay" and not for a value.
  EXPECT_EQ(Json::parse(core.api("GET", "/proxies/" + kSelector + "/delay?timeout=5000&url=x").body).count("delay"), 1u);

  Json configs = Json::parse(core.api("GET", "/configs").body);
  EXPECT_EQ(configs["mode"], "Rule");
  EXPECT_EQ(configs["mode-list"], Json::array({"Rule", "global"}));
  EXPECT_EQ(configs["mixed-port"], core.inputs.mixedPort);
  // The mode is matched without regard to case and kept in the spelling of the mode list: GLOBAL
  // goes in and "global" comes out. A mode outside the list, such as "direct" here, gives 400.
  EXPECT_EQ(core.api("PATCH", "/configs", R"({"mode":"GLOBAL"})").status, 204u);
  EXPECT_EQ(Json::parse(core.api("GET", "/configs").body)["mode"], "global");
  EXPECT_EQ(core.api("PATCH", "/configs", R"({"mode":"direct"})").status, 400u);

  // Every call is in the event log, the secret never.
  std::size_t calls = 0;
  for (const auto& event : core.events()) {
    calls += event["event"] == "api";
    // Searches the whole serialized event, so the secret would be found in whichever member it
    // turned up.
    EXPECT_EQ(event.dump().find(core.inputs.clashApiSecret), std::string::npos);
  }
  // The test makes 20 API calls up to here; 15 is a lower bound that leaves room for change, not
  // an exact count.
  EXPECT_GE(calls, 15u);
}

// Uses a raw socket because the test needs to close one direction of the connection, which an HTTP
// client library would not let it control.
TEST(StandinRun, TheControlApiClosesAConnectionItsClientHasClosed) {
  RunningCore core(coreconfig_test::sampleInputs());
  ASSERT_TRUE(core.waitForEvent("started")) << core.child->stderrTail();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in api{AF_INET, htons(static_cast<uint16_t>(core.inputs.clashApiPort)), {htonl(INADDR_LOOPBACK)}, {}};
  ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&api), sizeof api), 0);
  // HTTP/1.1 without a "Connection: close" header keeps the connection open after the answer. That
  // is what makes the server's later close a reaction to the client's end.
  const std::string request = "GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                              core.inputs.clashApiSecret + "\r\n\r\n";
  ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string answer;
  char buffer[4096];
  // The answer, then the client's end of the kept-alive connection.
  while (answer.find("premium") == std::string::npos) {
    // TCP may deliver the answer in pieces, so it is gathered until a word from the body has
    // arrived. A closed connection or an error ends the test at the next line instead of looping.
    const ssize_t got = read(fd, buffer, sizeof buffer);
    ASSERT_GT(got, 0) << answer;
    answer.append(buffer, static_cast<size_t>(got));
  }
  // Closes the sending direction alone: the core sees the end of the stream, while this side can
  // still read what the core does next.
  shutdown(fd, SHUT_WR);
  // Turns a core that keeps the connection open into a failed read after 10 s instead of a test
  // that hangs.
  timeval wait{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  // A result of 0 means the core has closed its side; a timeout would give -1.
  EXPECT_EQ(read(fd, buffer, sizeof buffer), 0) << "the core keeps its side open (CLOSE-WAIT)";
  close(fd);
}

// Sends the same 20000-byte page through the one mixed port in six ways and then compares the
// traffic stream's total with what must have passed.
TEST(StandinRun, MixedInboundForwardsAndTheTrafficStreamCountsIt) {
  PageServer page(std::string(20000, 'x'));
  RunningCore core(coreconfig_test::sampleInputs());
  ASSERT_TRUE(core.waitForEvent("started")) << core.child->stderrTail();

  // Frames are counted from when the socket opens, so open it before the traffic.
  glib::Ref<SoupSession> session(soup_session_new());
  std::string wsUrl = "ws://127.0.0.1:" + std::to_string(core.inputs.clashApiPort) + "/traffic";
  glib::Ref<SoupMessage> upgrade(soup_message_new("GET", wsUrl.c_str()));
  soup_message_headers_replace(soup_message_get_request_headers(upgrade.get()), "Authorization",
                               ("Bearer " + core.inputs.clashApiSecret).c_str());
  // Filled by callbacks from the main loop while the test pumps it. It lives on the test's stack,
  // so the loop must not deliver frames after the test body has ended.
  struct Frames {
    glib::Ref<SoupWebsocketConnection> socket;
    long long up = 0, down = 0;
    bool failed = false;
  } frames;
  soup_session_websocket_connect_async(
      session.get(), upgrade.get(), nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* f = static_cast<Frames*>(data);
        // The error detail is dropped; a null socket is enough to mark the failure, which ends the
        // wait below early instead of running into its 5 s.
        f->socket.reset(soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr));
        if (!f->socket) {
          f->failed = true;
          return;
        }
        g_signal_connect(f->socket.get(), "message",
                         G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* message, gpointer d) {
                           auto* fr = static_cast<Frames*>(d);
                           gsize size = 0;
                           // The bytes of a GBytes are not terminated by a NUL, so the text is
                           // built with its explicit size.
                           const char* text = static_cast<const char*>(g_bytes_get_data(message, &size));
                           // With exceptions turned off, broken text gives a discarded value that
                           // is not an object and is skipped below. An exception must not travel
                           // through the C code that calls this handler.
                           Json frame = Json::parse(std::string(text, size), nullptr, false);
                           if (type != SOUP_WEBSOCKET_DATA_TEXT || !frame.is_object()) return;
                           // The figures are added up because a frame reports the bytes since the
                           // one before, not a running total.
                           fr->up += frame.value("up", 0LL);
                           fr->down += frame.value("down", 0LL);
                         }),
                         f);
      },
      &frames);
  // Waits for either outcome, so a refused upgrade is told apart from one that does not answer.
  ASSERT_TRUE(async::pumpUntil([&] { return frames.socket || frames.failed; }, std::chrono::seconds(5)));
  ASSERT_FALSE(frames.failed);

  const std::string proxy = "127.0.0.1:" + std::to_string(core.inputs.mixedPort);
  const std::string expected(20000, 'x');
  EXPECT_EQ(curl({"-x", "http://" + proxy}, page.url()), expected) << "absolute-form";
  // The -p option makes curl open a tunnel with CONNECT even for plain http, where it would
  // otherwise send the full URL to the proxy.
  EXPECT_EQ(curl({"-p", "-x", "http://" + proxy}, page.url()), expected) << "CONNECT";
  EXPECT_EQ(curl({"--socks5", proxy}, page.url()), expected) << "SOCKS5";
  // Here curl leaves the host to the proxy, while --socks5 has curl settle the address itself. The
  // two SOCKS4 variants below differ in the same way.
  EXPECT_EQ(curl({"--socks5-hostname", proxy}, page.url()), expected) << "SOCKS5 with host name";
  EXPECT_EQ(curl({"--socks4", proxy}, page.url()), expected) << "SOCKS4";
  EXPECT_EQ(curl({"--socks4a", proxy}, page.url()), expected) << "SOCKS4a";

  // Six pages of 20000 bytes make 120000; response headers may add to that, hence "at least". The
  // stream reports with some delay, so the loop is pumped until the sum is reached.
  EXPECT_TRUE(async::pumpUntil([&] { return frames.down >= 6 * 20000; }, std::chrono::seconds(5)))
      << "down " << frames.down;
  // A deliberately low bound: 50 bytes for each of the six requests, 300 in total.
  EXPECT_GT(frames.up, 6 * 50);
  soup_websocket_connection_close(frames.socket.get(), SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
}

namespace {
// The status byte of the mixed port's answer to one SOCKS4 request, or -1 without an answer.
int socks4Status(int mixedPort, const std::string& request) {
  // Plain blocking calls, which hold up this thread's main loop. The core is a separate process
  // and can still answer, and the kernel completes connections to a listening page server without
  // its loop.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(mixedPort));
  // Bounds the wait for the reply; when it runs out, recv falls short and the result stays -1.
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  int status = -1;
  // A SOCKS4 reply has 8 bytes: a zero, the status, then port and address. MSG_WAITALL below
  // collects them even if they arrive in pieces.
  unsigned char reply[8];
  // The steps depend on one another and stop at the first that fails. MSG_NOSIGNAL keeps a
  // connection closed by the core from killing the test with SIGPIPE.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
      recv(fd, reply, sizeof reply, MSG_WAITALL) == sizeof reply && reply[0] == 0) {
    status = reply[1];
  }
  close(fd);
  return status;
}

// `ip` is four raw bytes in network order, not dotted text. A `host` makes it a SOCKS4a request
// and needs an address of the form 0.0.0.x with x not zero.
std::string socks4Request(char command, int port, const std::string& ip, const std::string& host = "") {
  // The port goes high byte first: 8080 is 0x1f90 and becomes 0x1f, 0x90.
  std::string request{'\x04', command, static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
  // The NUL that ends the user name is added as a counted string, because appending the literal
  // "\0" would add nothing.
  request += ip + "user" + std::string(1, '\0');
  if (!host.empty()) request += host + std::string(1, '\0');
  return request;
}
}  // namespace

TEST(StandinRun, MixedInboundAnswersSocks4AsTheProtocolSays) {
  PageServer page("x");
  RunningCore core(coreconfig_test::sampleInputs());
  ASSERT_TRUE(core.waitForEvent("started")) << core.child->stderrTail();
  // The explicit length 4 is needed, since construction from the literal alone would stop at the
  // first NUL byte.
  const std::string loopback("\x7f\0\0\x01", 4), hostFollows("\0\0\0\x01", 4);
  // A port that was free a moment ago and on which this test opens nothing, so connecting to it
  // should be refused.
  const int closed = test_env::freeLoopbackPort();
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"CONNECT by address", socks4Request(1, page.port, loopback), 90},
      {"CONNECT by name (4a)", socks4Request(1, page.port, hostFollows, "localhost"), 90},
      {"nobody listening", socks4Request(1, closed, loopback), 91},
      {"BIND", socks4Request(2, page.port, loopback), 91},
  };
  // SOCKS4 answers 90 for a granted request and 91 for a refused one. BIND to a reachable port
  // must give 91, so the command counts and not just the target.
  for (const auto& c : cases) EXPECT_EQ(socks4Status(core.inputs.mixedPort, c.request), c.status) << c.what;
}

// Goes through three reloads of one running core: a text that does not decode, a good one, and one
// whose port is taken. After each, the API shows which configuration and which choices are in
// force.
TEST(StandinRun, ReloadKeepsTheChoicesOrTheOldConfiguration) {
  RunningCore core(coreconfig_test::sampleInputs(), Json{{"traffic_frames", Json::array()}});
  ASSERT_TRUE(core.waitForEvent("started")) << core.child->stderrTail();
  ASSERT_EQ(core.api("PUT", "/proxies/" + kSelector, R"({"name":"Tokyo JP 02"})").status, 204u);
  ASSERT_EQ(core.api("PATCH", "/configs", R"({"mode":"global"})").status, 204u);

  // Valid JSON of the wrong type, so the refusal comes from decoding the member and not from the
  // parser.
  core.writeConfig("{\"outbounds\": 5}");
  core.child->signal(SIGHUP);
  ASSERT_TRUE(core.waitForEvent("reloaded"));
  EXPECT_EQ(core.events().back()["ok"], false);
  // Starts at the closing bracket because the number before it, as in "ERROR[0003]", depends on
  // how long the core has run. The level word is tested separately below.
  const std::string line = "] reload service: decode config at " + core.configPath +
                           ": outbounds: json: cannot unmarshal number 5 into Go value of type []option.Outbound";
  // The line reaches us through the pipe, maybe after the event log.
  EXPECT_TRUE(async::pumpUntil([&] { return core.child->stderrTail().find(line) != std::string::npos; },
                               std::chrono::seconds(5)))
      << core.child->stderrTail();
  EXPECT_NE(core.child->stderrTail().find("ERROR["), std::string::npos);
  EXPECT_EQ(Json::parse(core.api("GET", "/group/" + kSelector).body)["now"], "Tokyo JP 02");

  // Copied from the running core's inputs, which hold the ports it was started with, so the reload
  // changes nothing but the node list.
  auto inputs = core.inputs;
  inputs.nodes.push_back(client::NodeRecord{{"protocol", "trojan"}, {"name", "Added"}, {"address", "127.0.0.1"}, {"port", 1}, {"uuid", "p"}});
  core.writeConfig(client::SingboxConfigBuilder::buildConfigForNodes(inputs));
  core.child->signal(SIGHUP);
  // The count covers the whole log, and the failed reload has already left one "reloaded" event.
  // Waiting for one would return at once, with the old result as the last event.
  ASSERT_TRUE(core.waitForEvent("reloaded", 2));
  EXPECT_EQ(core.events().back()["ok"], true);
  // Neither the selected node nor the mode is set in the new inputs, so both values must have been
  // carried over from before the reload.
  EXPECT_EQ(Json::parse(core.api("GET", "/group/" + kSelector).body)["now"], "Tokyo JP 02");
  EXPECT_EQ(Json::parse(core.api("GET", "/configs").body)["mode"], "global");
  EXPECT_EQ(core.api("GET", "/proxies/Added").status, 200u);

  // A mixed port taken by someone else: the reload fails and the old listeners come back.
  ListeningSocket taken;
  auto blocked = inputs;
  // The socket above stays open through the reload, so the core cannot bind this port.
  blocked.mixedPort = taken.port;
  core.writeConfig(client::SingboxConfigBuilder::buildConfigForNodes(blocked));
  core.child->signal(SIGHUP);
  ASSERT_TRUE(core.waitForEvent("reloaded", 3));
  EXPECT_EQ(core.events().back()["ok"], false);
  EXPECT_NE(core.events().back()["error"].get<std::string>().find("address already in use"), std::string::npos);
  // The port shown must be the first one again, not the one that could not be bound.
  EXPECT_EQ(Json::parse(core.api("GET", "/configs").body)["mixed-port"], core.inputs.mixedPort);

  core.child->signal(SIGTERM);
  EXPECT_EQ(core.waitForExit(), 0);
  EXPECT_EQ(core.events().back()["event"], "exit");
}

// These cores must end by themselves with status 1, so the test waits for the exit and not for a
// "started" event.
TEST(StandinRun, RefusesToStartAsTheCoreDoes) {
  struct Case {
    const char* what;
    // Gets the inputs, the control object and a fresh directory before the core exists, and
    // changes just what its case needs.
    std::function<void(client::SingboxConfigInputs&, Json&, const std::string& dir)> setUp;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"damaged cache file",
       [](auto& inputs, Json&, const std::string& dir) {
         inputs.cacheFilePath = dir + "/damaged.db";
         std::ofstream(dir + "/damaged.db") << "this is not a database at all";
       },
       "FATAL[0000] start service: initialize cache-file: invalid database"},
      {"forced check error", [](auto&, Json& control, const std::string&) { control["check_error"] = "forced refusal"; },
       "FATAL[0000] forced refusal"},
      {"failing launch", [](auto&, Json& control, const std::string&) { control["launch_error"] = "cannot start"; },
       "FATAL[0000] cannot start"},
  };
  for (const auto& c : cases) {
    auto inputs = coreconfig_test::sampleInputs();
    Json control = Json::object();
    std::string dir = test_env::freshDir("refusal");
    c.setUp(inputs, control, dir);
    RunningCore core(inputs, control);
    EXPECT_EQ(core.waitForExit(), 1) << c.what;
    // The exit can be noticed before the last output has been read from the pipe, so stderr is
    // drained before its tail is searched.
    async::blockOn(core.child->drained());
    EXPECT_NE(core.child->stderrTail().find(c.line), std::string::npos) << c.what << ": " << core.child->stderrTail();
  }
}

// Covers both situations: a test run with the capability starts one core that may use tun and
// another without it, while a run lacking it checks the refusal alone.
TEST(StandinRun, TunInboundNeedsTheNetworkCapability) {
  std::ifstream status("/proc/self/status");
  std::string line;
  bool netAdmin = false;
  while (std::getline(status, line)) {
    // CapEff is a hexadecimal mask in which bit 12 is CAP_NET_ADMIN: a value of 1000 has it, 0fff
    // does not. The offset 7 skips "CapEff:", and strtoull skips the blank space after it.
    if (line.rfind("CapEff:", 0) == 0) netAdmin = std::strtoull(line.c_str() + 7, nullptr, 16) & (1ULL << 12);
  }
  auto inputs = coreconfig_test::sampleInputs();
  inputs.tun = true;
  if (netAdmin) {
    // Allowed to: it starts, and still never creates a device.
    RunningCore allowed(inputs);
    EXPECT_TRUE(allowed.waitForEvent("started"));
  }
  std::vector<std::string> withoutCapability;
  // Without the capability the list stays empty and the core starts directly. With it, setpriv
  // also takes it out of the bounding set, because a program executed as root would otherwise get
  // it back.
  if (netAdmin) withoutCapability = {"setpriv", "--bounding-set=-net_admin", "--inh-caps=-net_admin"};
  RunningCore core(inputs, Json::object(), withoutCapability);
  EXPECT_EQ(core.waitForExit(), 1);
  async::blockOn(core.child->drained());
  EXPECT_NE(core.child->stderrTail().find(
                "FATAL[0000] start service: start inbound/tun[tun-in]: configure tun interface: operation not permitted"),
            std::string::npos);
}

TEST(StandinRun, HoldsTheCacheLockAgainstASecondCore) {
  RunningCore first(coreconfig_test::sampleInputs());
  ASSERT_TRUE(first.waitForEvent("started"));
  auto inputs = coreconfig_test::sampleInputs();
  // Points the second core at the first one's cache file. `first` must stay alive to the end of
  // the test, since the conflict exists while it holds the lock.
  inputs.cacheFilePath = first.dir + "/cache.db";
  RunningCore second(inputs);
  EXPECT_EQ(second.waitForExit(), 1);
  async::blockOn(second.child->drained());
  EXPECT_NE(second.child->stderrTail().find("FATAL[0000] start service: initialize cache-file: timeout"), std::string::npos);
}

// With SIGTERM ignored, the core still logs a "signal" event, which proves that the signal arrived
// before the test checks that the process runs on. SIGINT is not on the list and ends it normally.
TEST(StandinRun, SignalsAndCrashes) {
  RunningCore stubborn(coreconfig_test::sampleInputs(), Json{{"ignore_signals", {"SIGTERM"}}});
  ASSERT_TRUE(stubborn.waitForEvent("started"));
  stubborn.child->signal(SIGTERM);
  ASSERT_TRUE(stubborn.waitForEvent("signal"));
  EXPECT_TRUE(stubborn.child->running());
  stubborn.child->signal(SIGINT);
  EXPECT_EQ(stubborn.waitForExit(), 0);

  // There is no wait for "started", as the core ends itself after 100 ms. Status 2 sets a crash
  // apart from a refusal, 1, and an ordinary end, 0.
  RunningCore crashing(coreconfig_test::sampleInputs(), Json{{"crash_after_ms", 100}});
  EXPECT_EQ(crashing.waitForExit(), 2);
}
