// The settings against the stand-in core run by the real engine control: Apply restarts it with
// the stored rules, a rule it refuses keeps the old core, the routing mode switches live, and a
// new mixed port moves the running core.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "client/controllers/settings/chain_proxy_model.h"
#include "client/controllers/settings/proxy_settings_model.h"
#include "client/controllers/settings/routing_mode_switch.h"
#include "client/controllers/settings/routing_rules_model.h"
#include "client/controllers/settings/settings_engine.h"
#include "client/services/log_buffer.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/chain_proxy_store.h"
#include "client/services/singbox/routing_rule_store.h"
#include "client/services/singbox/singbox_config_exception.h"
#include "client/services/singbox/singbox_clash_api.h"
#include "client/services/singbox/singbox_service.h"
#include "client/services/singbox/singbox_timings.h"
#include "client/services/singbox/text_forms.h"
#include "client/services/app_toast.h"
#include "client/services/toast_center.h"
#include "platform/async/run.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"
#include "support/core/test_log.h"
#include "support/env/test_env.h"

namespace client {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class StandInCore : public testing::Test {
 protected:
  void SetUp() override {
    // A control port of its own: other tests' cores on this machine search from the default one,
    // and a restart keeps the port it has.
    core().clashApiPortStart = test_env::freeLoopbackPort();
    support = prefs::supportDir();
    // Whatever an earlier test stored would otherwise be loaded here. This comes before the
    // locale, the core binary and the port are put in place, as it would wipe them too.
    for (const auto& entry : fs::directory_iterator(support)) fs::remove_all(entry.path());
    async::blockOn(l10n::setLocale(*l10n::parseLocale("en"), prefs));
    fs::copy_file(STANDIN_CORE_PATH, support + "/core", fs::copy_options::overwrite_existing);
    const std::string dir = test_env::freshDir("stand-in");
    events = dir + "/events.log";
    // Set in this process so that the core started later inherits it; startedConfig reads the same
    // file.
    setenv("STANDIN_EVENT_LOG", events.c_str(), 1);
    setenv("STANDIN_MAX_LIFETIME", "60", 1);
    auto& t = core().timings;
    t.stopGrace = std::chrono::milliseconds(1000);
    t.configCleanup = std::chrono::seconds(30);  // the started configuration stays to be read back
    // A port of its own, away from the default ones other programs on this machine may hold.
    async::blockOn(prefs.set(client::prefkeys::mixedPort, test_env::freeLoopbackPort()));
    // A toast is announced in more than one phase; recording only the entering one gives one entry
    // per toast.
    toastSub = toastCenter.changed.subscribe([this](const ToastCenter::Toast& toast) {
      if (toast.phase == ToastCenter::Phase::entering) toasts.push_back({toast.kind, toast.message});
    });
  }
  void TearDown() override {
    // Unsubscribed first, so a toast raised while the core stops no longer reaches the list.
    toastSub.reset();
    async::blockOn(core().stop());
    // The environment belongs to the whole test process and would carry over into the next test.
    unsetenv("STANDIN_EVENT_LOG");
    unsetenv("STANDIN_MAX_LIFETIME");
  }

  // Two nodes that differ in name, port and uuid: the names end in 1 and 2, the ports are 20000
  // and 20001. Tests refuse or look up a node by these exact names.
  static NodeList nodes() {
    NodeList list;
    for (int i = 0; i < 2; ++i) {
      NodeRecord node;
      node["protocol"] = "trojan";
      node["name"] = "香港 " + std::to_string(i + 1);
      node["address"] = "127.0.0.1";
      node["port"] = 20000 + i;
      node["uuid"] = "secret-" + std::to_string(i);
      node["rawConfig"] = Json::object();
      node["rate"] = "1";
      list.push_back(node);
    }
    return list;
  }

  // A failed ASSERT here leaves only this helper; the calling test goes on with its next line.
  void startCore() {
    async::blockOn(core().connectWithNodes(nodes()));
    ASSERT_TRUE(core().isRunning());
  }

  // The configuration the core was last started with, as the stand-in read it.
  Json startedConfig() {
    // The log is read from the top each time and a later run event overwrites the path, so after
    // one restart the second of two starts is the one returned.
    std::ifstream in(events);
    std::string line, path;
    while (std::getline(in, line)) {
      // Parsing without exceptions turns a half-written line into a discarded value, which is not
      // an object and is skipped.
      Json event = Json::parse(line, nullptr, false);
      if (event.is_object() && event.value("event", "") == "run") path = event.value("config", "");
    }
    EXPECT_FALSE(path.empty()) << "no start in the event log";
    // Works only while the configuration file still exists, which is why SetUp lengthens
    // configCleanup to 30 seconds.
    std::ifstream file(path);
    return Json::parse(file, nullptr, false);
  }
  // Compares whole objects, and ordered_json counts key order in equality. A rule with an extra
  // key, or with the same keys in another order, does not match.
  static bool hasRouteRule(const Json& config, const Json& rule) {
    for (const auto& r : config["route"]["rules"]) {
      if (r == rule) return true;
    }
    return false;
  }

  template <class Model>
  void waitLoaded(Model& model) {
    // The models load asynchronously after start(), so the loop has to be pumped before their
    // lists can be used.
    ASSERT_TRUE(async::pumpUntil([&] { return !model.loading(); }));
  }

  SingboxService& core() { return service; }

  // The program's own file in the support directory, which SetUp empties before the first use.
  prefs::Store prefs;
  // Declaration order matters from here on: the service is built on prefs, the engine on the
  // service and shown on toastCenter, and destruction runs the other way round.
  SingboxService service{prefs};
  SingboxSettingsEngine engine{service};
  std::string support, events;
  std::vector<std::pair<ToastKind, std::string>> toasts;
  client::ToastCenter toastCenter;
  client::Toasts shown{toastCenter};
  Subscription toastSub;
};

TEST_F(StandInCore, ApplyRestartsTheCoreWithTheNewRules) {
  startCore();
  const int before = core().pid();
  // The baseline: without it, the same check after Apply could pass on a rule that had been there
  // all along. The braces build an object whose domain_suffix is a one-element array.
  EXPECT_FALSE(hasRouteRule(startedConfig(), Json{{"domain_suffix", {"blocked.example"}}, {"action", "reject"}}));

  RoutingRulesModel rules(engine, prefs, shown);
  rules.start();
  waitLoaded(rules);
  auto editor = rules.openEditor();
  editor->chooseType("domain_suffix");
  editor->chooseAction("block");
  ASSERT_TRUE(editor->save("blocked.example", "ads"));
  // The save finishes in the background, and pending turns true only once the loop has run.
  ASSERT_TRUE(async::pumpUntil([&] { return rules.pending(); })) << "stored while the core runs";

  async::blockOn(rules._apply());
  EXPECT_FALSE(rules.pending());
  EXPECT_EQ(toasts.back(), std::pair(ToastKind::success, l10n::tr("routing.applied")));
  EXPECT_TRUE(core().isRunning());
  EXPECT_NE(core().pid(), before) << "a full restart, not a reload";
  // The editor's "block" arrives in the configuration as the action "reject".
  EXPECT_TRUE(hasRouteRule(startedConfig(), Json{{"domain_suffix", {"blocked.example"}}, {"action", "reject"}}));

  // A chain proxy takes the same way into the configuration.
  ChainProxyModel chains(engine, prefs, shown);
  chains.start();
  waitLoaded(chains);
  ASSERT_TRUE(chains.openEditor()->save({"office", "10.0.0.2", "1080", "", ""}));
  ASSERT_TRUE(async::pumpUntil([&] { return chains.pending(); }));
  async::blockOn(chains._apply());
  EXPECT_FALSE(chains.pending());
  const Json restarted = startedConfig();
  bool found = false;
  // value() with a default copes with an outbound that has no tag.
  for (const auto& outbound : restarted["outbounds"]) found = found || outbound.value("tag", "") == "office";
  EXPECT_TRUE(found) << "the chain proxy is an outbound of the restarted core";
}

// The rule is written straight to the store, past the editor, whose CIDR check would refuse a
// prefix above 32. Stored as disabled, it does not hinder the first start; _toggle enables it, and
// Apply is then the first time the core is asked to accept it.
TEST_F(StandInCore, ARuleTheCoreRefusesShowsTheUserConfigurationMessageAndKeepsTheOldCore) {
  // Left by an older version that did not check the prefix; switched off until now.
  async::blockOn(RoutingRuleStore::save(prefs, {{"ip_cidr", "10.0.0.0/33", "", "direct", false}}));
  startCore();
  const int before = core().pid();

  RoutingRulesModel rules(engine, prefs, shown);
  rules.start();
  waitLoaded(rules);
  rules._toggle(0, true);
  ASSERT_TRUE(async::pumpUntil([&] { return rules.pending(); }));
  async::blockOn(rules._apply());

  // back() on an empty vector is undefined, so the test has to end here if nothing was shown.
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back().first, ToastKind::error);
  // From here on this local hides the fixture's Toasts member of the same name; the model above
  // was already given the member.
  const std::string shown = toasts.back().second;
  EXPECT_NE(shown.find("10.0.0.0/33"), std::string::npos) << "the core's own message, naming the rule: " << shown;
  EXPECT_NE(shown, l10n::tr("singbox.config_rejected")) << "the user's rules are to blame";
  EXPECT_TRUE(rules.pending()) << "the change stays pending";
  EXPECT_TRUE(core().isRunning());
  EXPECT_EQ(core().pid(), before) << "the old core keeps running";
  // The last run event must still be that of the first start: a refused configuration is checked
  // but never run.
  EXPECT_FALSE(hasRouteRule(startedConfig(), Json{{"ip_cidr", {"10.0.0.0/33"}}, {"outbound", "direct"}}));
}

TEST_F(StandInCore, TheRoutingModeSwitchesLiveAndIsKept) {
  startCore();
  const int before = core().pid();
  RoutingModeSwitch modes(engine, prefs, shown);
  async::blockOn(modes._loadClashMode());
  ASSERT_TRUE(modes.mode());
  EXPECT_EQ(*modes.mode(), "Rule") << "the core's own spelling";
  EXPECT_EQ(modes.pickerModes().size(), 2u);

  async::blockOn(modes._setClashMode("global"));
  // The model keeps the spelling it was given, while the core may answer in its own, hence the
  // lower-casing in the comparison below.
  EXPECT_EQ(modes.mode(), "global");
  auto configs = async::blockOn(core().clashApi().fetchClashConfig());
  ASSERT_TRUE(configs);
  EXPECT_EQ(asciiLower((*configs)["mode"].get<std::string>()), "global") << "switched through the control API";
  EXPECT_EQ(core().pid(), before) << "without a restart";
  EXPECT_EQ(prefs.getString("clash_mode"), "global");

  // The stored choice is what a page shows once the core has gone.
  async::blockOn(core().stop());
  // A new object, because the first one still holds the mode in memory and would prove nothing
  // about the stored value.
  RoutingModeSwitch reopened(engine, prefs, shown);
  async::blockOn(reopened._loadClashMode());
  EXPECT_EQ(reopened.mode(), "global");
}

TEST_F(StandInCore, ANewMixedPortMovesTheRunningCore) {
  startCore();
  const int wanted = test_env::freeLoopbackPort();
  ProxySettingsModel page(engine, prefs, "rule", {}, shown);
  page.start();
  auto sheet = std::make_shared<MixedPortSheet>();
  bool closed = false;
  sheet->close = [&] { closed = true; };
  // Declared after the sheet and the flag, so it is destroyed before them: the spawned task holds
  // a bare pointer to the sheet, whose close callback writes to the flag.
  async::Scope sheetScope;
  sheetScope.spawn(page.submitMixedPort(std::to_string(wanted), sheet.get()));
  // Waiting for a toast as well lets a failure end the wait at once instead of after 20 seconds;
  // the next check then tells the two outcomes apart.
  ASSERT_TRUE(async::pumpUntil([&] { return closed || !toasts.empty(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(closed);
  EXPECT_EQ(toasts.back(), std::pair(ToastKind::success, l10n::tr("settings.mixed_port_applied", {std::to_string(wanted)})));
  EXPECT_EQ(core().mixedPort, wanted);
  EXPECT_EQ(page.customPort(), wanted);
  EXPECT_EQ(prefs.find(client::prefkeys::mixedPort), wanted);
  EXPECT_EQ(page.listeningAddress(), "127.0.0.1:" + std::to_string(wanted));
  EXPECT_FALSE(core().isPortFree(wanted)) << "the core listens there now";
}

// Tags of the selector's members, as the running core answers them.
std::vector<std::string> selectorMembers(SingboxService& core) {
  // A failed request gives an empty list, in which any tag is missing. A check that a node is
  // absent therefore needs one beside it that another node is present.
  auto info = async::blockOn(core.clashApi().fetchGroupInfo("节点选择"));
  std::vector<std::string> members;
  if (info && info->contains("all")) {
    for (const auto& tag : (*info)["all"]) members.push_back(tag.get<std::string>());
  }
  return members;
}

// Searches everything in the shared log buffer, so a test clears the buffer before the start it
// wants to examine.
bool logged(const std::string& part) {
  for (const auto& entry : test_log::buffer().entries()) {
    if (entry.message.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST_F(StandInCore, ACoreRefusingOneNodeByNameRunsTheOthers) {
  // A refusal the client's own checks do not know, naming the node by its place.
  const std::string control = test_env::freshDir("stand-in-control") + "/control.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the core is started.
  std::ofstream(control) << R"({"refuse_outbound":"香港 2"})";
  setenv("STANDIN_CONTROL", control.c_str(), 1);
  test_log::buffer().clear();
  startCore();
  unsetenv("STANDIN_CONTROL");
  const auto members = selectorMembers(core());
  EXPECT_NE(std::find(members.begin(), members.end(), "香港 1"), members.end());
  EXPECT_EQ(std::find(members.begin(), members.end(), "香港 2"), members.end()) << "only what the core runs";
  EXPECT_TRUE(logged("core refused node \"香港 2\", leaving it out and checking again"));

  // A restart carries the same refusal through its own check.
  std::ofstream(control) << R"({"refuse_outbound":"香港 1"})";
  setenv("STANDIN_CONTROL", control.c_str(), 1);
  EXPECT_TRUE(async::blockOn(core().restartCore()));
  unsetenv("STANDIN_CONTROL");
  const auto restarted = selectorMembers(core());
  EXPECT_EQ(std::find(restarted.begin(), restarted.end(), "香港 1"), restarted.end());
  // The node refused at the first start is back: leaving one out holds for that start only, and a
  // restart begins again from the full list.
  EXPECT_NE(std::find(restarted.begin(), restarted.end(), "香港 2"), restarted.end());
}

// With ten nodes N0 to N9, refusing eight drops N0 to N7 and leaves N8 and N9, hence the count of
// 2. Refusing nine would still leave N9, yet the start has to throw, which shows that the limit
// decides and not a lack of nodes.
TEST_F(StandInCore, NodesRefusedByNameAreLeftOutEightTimesAtMost) {
  NodeList many;
  for (int i = 0; i < 10; ++i) {
    NodeRecord node = nodes().front();
    node["name"] = "N" + std::to_string(i);
    many.push_back(node);
  }
  auto refuse = [&](int count) {
    Json tags = Json::array();
    for (int i = 0; i < count; ++i) tags.push_back("N" + std::to_string(i));
    const std::string control = test_env::freshDir("stand-in-control") + "/control.json";
    std::ofstream(control) << Json{{"refuse_outbound", tags}}.dump();
    setenv("STANDIN_CONTROL", control.c_str(), 1);
  };
  refuse(8);
  async::blockOn(core().connectWithNodes(many));
  EXPECT_TRUE(core().isRunning());
  const auto members = selectorMembers(core());
  // Only tags beginning with N are counted, since the selector may list members other than nodes.
  EXPECT_EQ(std::count_if(members.begin(), members.end(), [](const std::string& tag) { return tag[0] == 'N'; }), 2);
  // Stopped so that isRunning() at the end speaks for the second start and not for this one.
  async::blockOn(core().stop());

  // A core refusing node after node refuses something else: the start fails as it did.
  refuse(9);
  EXPECT_THROW(async::blockOn(core().connectWithNodes(many)), SingboxConfigException);
  unsetenv("STANDIN_CONTROL");
  EXPECT_FALSE(core().isRunning());
}

// The error names no outbound, so there is nothing to leave out and try again; the refusal has to
// reach the caller as an exception.
TEST_F(StandInCore, ARefusalNamingNoNodeStillFailsTheStart) {
  const std::string control = test_env::freshDir("stand-in-control") + "/control.json";
  std::ofstream(control) << R"({"check_error":"initialize router: default outbound not found: x"})";
  setenv("STANDIN_CONTROL", control.c_str(), 1);
  EXPECT_THROW(async::blockOn(core().connectWithNodes(nodes())), SingboxConfigException);
  unsetenv("STANDIN_CONTROL");
  EXPECT_FALSE(core().isRunning());
}

// The stored server contains a quote and a brace, so it is no valid host. One bad chain proxy must
// not cost the user the connection: the start goes on with the nodes, and the reason is found in
// the log.
TEST_F(StandInCore, AStoredChainProxyTheCoreRefusesIsLeftOutWithAWarning) {
  // Taken by an editor that did not check the server yet.
  async::blockOn(ChainProxyStore::save(prefs, {{"typed", "socks", "proxy\"}1", 1080, "", "", "自动选择（推荐）", true}}));
  test_log::buffer().clear();
  startCore();
  const auto members = selectorMembers(core());
  EXPECT_EQ(std::find(members.begin(), members.end(), "typed"), members.end());
  EXPECT_NE(std::find(members.begin(), members.end(), "香港 1"), members.end());
  EXPECT_TRUE(logged("chain proxy \"typed\" left out: invalid server address"));
}

}  // namespace
}  // namespace client
