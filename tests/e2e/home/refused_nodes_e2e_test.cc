// A subscription that mixes good nodes with one of each kind the core refuses: the client signs
// in, the core runs with the good nodes alone, the node list offers only those, and traffic goes
// through a good node.
#include <glib.h>

#include "home_e2e_fixture.h"

namespace {

using namespace std::chrono_literals;
using home_e2e::HomeEndToEnd;

const std::string kUuid = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
const std::string kKey = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0";

// GLib allocates the encoded text, so it is copied into a std::string and then released with
// g_free.
std::string base64(const std::string& text) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
  std::string result(encoded);
  g_free(encoded);
  return result;
}

// Wraps the body as base64 JSON behind the vmess scheme. The body is taken by value, and the name,
// port and id set here replace whatever the caller passed. The address is filled in only when the
// key is absent, so the empty one given for Bad-server survives.
std::string vmess(const std::string& name, nlohmann::json body) {
  body["v"] = "2";
  body["ps"] = name;
  body["port"] = "443";
  body["id"] = kUuid;
  if (!body.contains("add")) body["add"] = "127.0.0.1";
  return "vmess://" + base64(body.dump());
}

// These must equal the names after # in the links below, since the test looks them up as node
// tags.
const std::vector<std::string> kGood{"Good-vless", "Good-trojan", "Good-reality"};

std::vector<std::string> mixedSubscription() {
  const std::string at = kUuid + "@127.0.0.1:443";
  // Each refused link carries its reason in its name, and the prefix Bad- is what the test filters
  // on. For example, Bad-range asks for ports 30000-20000, whose start lies above its end. Good
  // and bad links are interleaved, so a refusal in the middle must not cost the nodes after it.
  return {
      "vless://" + at + "?security=tls&sni=good.example#Good-vless",
      "vless://" + at + "?flow=xtls-rprx-direct&security=tls#Bad-flow",
      "vless://" + at + "?security=tls&fp=randomizednoalpn#Bad-fp",
      "anytls://pw@127.0.0.1:443?fp=okhttp#Bad-anytls-fp",
      "vless://" + at + "?security=reality&fp=chrome&pbk=xyz&sid=ab#Bad-pbk",
      "vless://" + at + "?security=reality&fp=chrome&pbk=" + kKey + "&sid=zz#Bad-sid",
      "trojan://pw@127.0.0.1:443?sni=good.example#Good-trojan",
      "hy2://pw@127.0.0.1:443?obfs=gost&obfs-password=x#Bad-obfs",
      "ss://" + base64("rc4:pw") + "@127.0.0.1:8388#Bad-method",
      "ss://" + base64("2022-blake3-aes-256-gcm:AAAAAAAAAAAAAAAAAAAAAA==") + "@127.0.0.1:8388#Bad-psk",
      "ss://" + base64("aes-128-gcm:pw") + "@127.0.0.1:8388/?plugin=simple-obfs%3Bobfs%3Dhttp#Bad-plugin",
      vmess("Bad-scy", {{"scy", "aes-256-gcm"}}),
      vmess("Bad-path", {{"net", "ws"}, {"path", 123}}),
      vmess("Bad-sni", {{"tls", "tls"}, {"sni", 5}}),
      vmess("Bad-server", {{"add", ""}}),
      "hy2://pw@127.0.0.1:443?mport=30000-20000#Bad-range",
      "vless://" + at + "?security=xtls#Bad-xtls",
      "vless://" + at + "?security=reality&pbk=" + kKey + "&sid=ab#Good-reality",
  };
}

TEST_F(HomeEndToEnd, NodesTheCoreRefusesAreLeftOutAndTheGoodOnesCarryTraffic) {
  panel->withState([](demo::PanelState& s) {
    // No server list: the client reads the subscription text.
    s.nodes.clear();
    // Set before signing in, so that the client's first read of the subscription already meets the
    // bad links.
    s.extraLinks = mixedSubscription();
  });
  ASSERT_NO_FATAL_FAILURE(signInUntilCoreRuns());
  const auto& state = home->controller().state();
  ASSERT_TRUE(async::pumpUntil([&] { return !state.selectorNodes.empty(); }, 30s));

  // The node list is the core's selector: every good node, no refused one.
  const auto& shown = state.selectorNodes;
  for (const auto& tag : kGood) EXPECT_NE(std::find(shown.begin(), shown.end(), tag), shown.end()) << tag;
  // rfind with position 0 matches only at the start: Bad-flow gives 0 and fails, Good-trojan gives
  // npos and passes. Testing the prefix leaves room for selector entries that are not in kGood.
  for (const auto& tag : shown) EXPECT_EQ(tag.rfind("Bad-", 0), std::string::npos) << tag << " is offered";

  // Picked explicitly and read back from the core, so that the request below is known to leave
  // through a good node.
  async::blockOn(core().clashApi().switchNode("Good-trojan"));
  EXPECT_EQ(async::blockOn(core().clashApi().fetchGroupNow(std::string(client::outbound_tag::selector))),
            "Good-trojan");
  http::Response answer = helloThrough(core().mixedPort);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body.get<std::string>(), "hello through the core");
}

}  // namespace
