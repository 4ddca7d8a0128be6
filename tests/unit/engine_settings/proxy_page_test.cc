// The routing-mode card and the proxy settings page against a scriptable engine.
#include <gtest/gtest.h>

#include "client/controllers/settings/proxy_settings_model.h"
#include "client/controllers/settings/routing_mode_switch.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/chain_proxy_store.h"
#include "client/services/singbox/routing_rule_store.h"
#include "settings_fixture.h"

namespace client::settings_test {
namespace proxy_page_test {

using namespace std::chrono_literals;

namespace {

using Modes = std::vector<std::string>;

// Each test starts with no core, since the fake's running is false by default, and with empty
// preferences. The switch gets the fixture's own engine, store and toasts, so a test scripts it
// and reads its effects through those members.
class ModeSwitch : public SettingsTest {
 protected:
  void SetUp() override {
    // The base goes first: it empties the store and installs the virtual clock, so the switch is
    // built on a clean start.
    SettingsTest::SetUp();
    modes = std::make_unique<RoutingModeSwitch>(engine, prefs, shown);
  }
  // nullopt means that no choice was ever written, which the tests must tell apart from a stored
  // "rule".
  std::optional<std::string> storedMode() { return prefs.find(client::prefkeys::clashMode); }
  std::unique_ptr<RoutingModeSwitch> modes;
};

TEST_F(ModeSwitch, WithoutACoreTheStoredChoiceIsShownAndAPickIsStoredAtOnce) {
  // Nothing is known before the first load, yet the picker already has its two default entries.
  EXPECT_EQ(modes->mode(), std::nullopt);
  EXPECT_EQ(modes->pickerModes(), (Modes{"rule", "global"}));
  EXPECT_EQ(run(modes->_loadClashMode()), nullptr);
  EXPECT_EQ(modes->mode(), "rule") << "nothing stored yet";
  EXPECT_EQ(run(modes->_setClashMode("global")), nullptr);
  EXPECT_EQ(modes->mode(), "global");
  EXPECT_TRUE(engine.modeSwitches.empty());
  EXPECT_EQ(storedMode(), "global");
  // A second switch shares nothing with the first but the engine and the store. With no core to
  // answer, its "global" can come just from the preferences.
  RoutingModeSwitch reopened(engine, prefs, shown);
  EXPECT_EQ(run(reopened._loadClashMode()), nullptr);
  EXPECT_EQ(reopened.mode(), "global");
}

// The page opens and asks the core for its mode; a pick made before the answer stays: the
// answer, older than the pick, does not put the earlier mode back.
TEST_F(ModeSwitch, APickMadeWhileTheCoreIsAskedIsWhatShows) {
  engine.running = true;
  engine.clashConfig = nlohmann::json{{"mode", "rule"}, {"mode-list", {"rule", "global"}}};
  // The answer takes 500 ms and the pick comes 100 ms in, while the load still waits. The further
  // 600 ms carry the clock past the answer, so a late overwrite would show in the check below.
  engine.configTakes = 500ms;
  // A scope keeps the load going beside the test; run() would wait for its end and leave no room
  // for a pick in between.
  async::Scope scope;
  scope.spawn(modes->_loadClashMode());
  advance(100ms);
  EXPECT_EQ(run(modes->_setClashMode("global")), nullptr);
  advance(600ms);
  EXPECT_EQ(modes->mode(), "global");
  EXPECT_EQ(engine.modeSwitches, std::vector<std::string>{"global"});
}

TEST_F(ModeSwitch, TheRunningCoresAnswerWinsAndIsTakenAsItIs) {
  // The stored value differs from the "rule" in the answers, so a row that expects lowercase
  // "global" proves the fallback to the store.
  async::blockOn(prefs.set(client::prefkeys::clashMode, "global"));
  engine.running = true;
  struct Case {
    nlohmann::json answer;
    std::optional<std::string> mode;
    Modes picker;
  };
  // A missing "mode" and a broken one differ. Without the key, the mode is none and the list is
  // still taken, its number 3 becoming the entry "3". With 7 or null the whole answer is dropped,
  // list included: {"Rule"} does not reach the picker. An empty list, or one that is not an array,
  // gives the default entries but leaves the mode valid.
  const Case cases[] = {
      {{{"mode", "Global"}, {"mode-list", {"Rule", "Global"}}}, "Global", {"Rule", "Global"}},
      {{{"mode", "rule"}, {"mode-list", nlohmann::json::array()}}, "rule", {"rule", "global"}},
      {{{"mode", "rule"}, {"mode-list", "rule"}}, "rule", {"rule", "global"}},
      {{{"mode-list", {"rule", "global", 3}}}, std::nullopt, {"rule", "global", "3"}},
      {{{"mode", 7}}, "global", {"rule", "global"}},     // a broken answer: the stored choice
      {{{"mode", nullptr}, {"mode-list", {"Rule"}}}, "global", {"rule", "global"}},  // the same
      {nlohmann::json::array(), "global", {"rule", "global"}},  // not an object: the same
  };
  // One switch serves the rows in turn, so a load must also replace what the row before left, such
  // as the three-entry picker of the fourth row.
  for (const auto& c : cases) {
    engine.clashConfig = c.answer;
    EXPECT_EQ(run(modes->_loadClashMode()), nullptr);
    EXPECT_EQ(modes->mode(), c.mode) << c.answer.dump();
    EXPECT_EQ(modes->pickerModes(), c.picker) << c.answer.dump();
  }
}

TEST_F(ModeSwitch, ARunningCoreIsSwitchedFirstAndAFailureGoesBackWithoutStoring) {
  engine.running = true;
  engine.clashConfig = nlohmann::json{{"mode", "rule"}, {"mode-list", {"rule", "global"}}};
  EXPECT_EQ(run(modes->_loadClashMode()), nullptr);
  // The switch waits three seconds and then fails, which leaves time to look at the picker before
  // it goes back.
  engine.modeTakes = 3s;
  engine.modeFailure = std::make_exception_ptr(std::runtime_error("receive timeout"));
  int changes = 0;
  // Set after the load, so the load is not counted. The pick that is ignored below must not add to
  // the two changes expected at the end.
  modes->setOnChanged([&] { ++changes; });
  // pick() returns without waiting for the core, unlike run() on _setClashMode(), so the state
  // during the switch can be checked.
  modes->pick("global");
  settle();
  EXPECT_EQ(modes->mode(), "global") << "the picker moves at once";
  EXPECT_TRUE(modes->switchingMode());
  modes->pick("rule");  // ignored while a switch runs
  advance(3s);
  settle();
  EXPECT_EQ(modes->mode(), "rule");
  EXPECT_FALSE(modes->switchingMode());
  EXPECT_EQ(engine.modeSwitches, Modes{"global"});
  // The store is written after the core has accepted the mode. Written earlier, a refused mode
  // would come back at the next start.
  EXPECT_EQ(storedMode(), std::nullopt);
  EXPECT_TRUE(toasts.empty());
  EXPECT_EQ(changes, 2);

  // With the failure gone the same pick goes through, which shows that the failed switch left
  // nothing blocked.
  engine.modeFailure = nullptr;
  engine.modeTakes = 0ms;
  EXPECT_EQ(run(modes->_setClashMode("global")), nullptr);
  EXPECT_EQ(storedMode(), "global");
  EXPECT_EQ(run(modes->_setClashMode("global")), nullptr);  // the entry already shown
  // Two requests for three picks of "global": the one that failed and the one that worked. Picking
  // the entry already shown sends nothing.
  EXPECT_EQ(engine.modeSwitches, (Modes{"global", "global"}));
}

// Fixture for the whole settings page. A test scripts the engine and the preferences first and
// then calls open(), because the page reads its values when it starts.
class ProxyPage : public SettingsTest {
 protected:
  // mode is what the page is told on opening; nullopt opens it with no mode known. The settle()
  // lets the loads begun by start() finish before the caller checks. A further call replaces the
  // page, so a table can open one for each row.
  void open(std::optional<std::string> mode = "rule") {
    page = std::make_unique<ProxySettingsModel>(engine, prefs, std::move(mode), [this] { ++refreshes; }, shown);
    page->start();
    settle();
  }
  std::unique_ptr<MixedPortSheet> noSheet;
  // Closing is just counted here, so the sheet lives on and its saving flag can be read
  // afterwards. submitMixedPort() takes a raw pointer: the caller must hold the returned pointer
  // until the submit has ended.
  std::shared_ptr<MixedPortSheet> sheet() {
    auto s = std::make_shared<MixedPortSheet>();
    s->close = [this] { ++sheetCloses; };
    return s;
  }
  std::unique_ptr<ProxySettingsModel> page;
  int refreshes = 0;
  int sheetCloses = 0;
};

TEST_F(ProxyPage, OpeningLoadsEveryValueAndCountsOnlyEnabledEntries) {
  async::blockOn(prefs.set(client::prefkeys::allowLan, true));
  // The last field is the enabled flag: true, false, true gives a rule count of 2. The chain entry
  // below is stored switched off and counts as 0.
  async::blockOn(RoutingRuleStore::save(prefs, {{"domain", "a", "", "proxy", true}, {"domain", "b", "", "proxy", false},
                                         {"domain", "c", "", "direct", true}}));
  async::blockOn(ChainProxyStore::save(prefs, {{"x", "socks", "h", 1, "", "", "自动选择（推荐）", false}}));
  engine.customPort = 20000;
  engine.ruleSetTime = std::chrono::sys_days{std::chrono::year{2025} / 3 / 7};
  engine.addresses = {{"127.0.0.1", false, true}, {"192.168.1.20", false, false}};
  open();
  EXPECT_TRUE(page->allowLan());
  EXPECT_EQ(page->customPort(), 20000);
  EXPECT_EQ(page->initialPortText(), "20000");
  EXPECT_EQ(page->ruleCount(), 2);
  EXPECT_EQ(page->chainCount(), 0);
  EXPECT_EQ(ProxySettingsModel::_fmtDate(*page->ruleSetUpdatedAt()), "2025-03-07");

  async::blockOn(ChainProxyStore::save(prefs, {{"x", "socks", "h", 1, "", "", "自动选择（推荐）", true}}));
  // The reload runs in the background, so settle() is needed before the count can be checked.
  page->reloadChainCount();
  settle();
  EXPECT_EQ(page->chainCount(), 1) << "read again after the editor closed";
}

TEST_F(ProxyPage, ListeningAddressTable) {
  struct Case {
    bool lan;
    std::vector<InterfaceAddress> addresses;
    bool listingFails;
    std::string shown;
  };
  const Case cases[] = {
      {false, {{"192.168.1.20", false, false}}, false, "127.0.0.1:12460"},
      {true, {{"127.0.0.1", false, true}, {"fe80::1", true, false}, {"192.168.1.20", false, false}}, false,
       "192.168.1.20:12460"},
      {true, {{"127.0.0.1", false, true}, {"2001:db8::5", true, false}}, false, "[2001:db8::5]:12460"},
      {true, {{"127.0.0.1", false, true}}, false, "0.0.0.0:12460"},
      {true, {}, true, "0.0.0.0:12460"},
  };
  for (const auto& c : cases) {
    // This clears preferences and toasts but not the engine, so the row sets each engine field it
    // depends on itself.
    freshCase();
    async::blockOn(prefs.set(client::prefkeys::allowLan, c.lan));
    engine.addresses = c.addresses;
    engine.addressesFail = c.listingFails;
    engine.port = 12460;
    engine.customPort = 20000;  // never what is shown
    open();
    EXPECT_EQ(page->listeningAddress(), c.shown);
  }
}

TEST_F(ProxyPage, TheAddressIsCopiedOnlyWhileAModeIsKnownAndARefreshMayBringOne) {
  open(std::nullopt);
  std::vector<std::string> clipboard;
  // Takes the place of the system clipboard and records what the page hands over.
  auto put = [&](const std::string& text) { clipboard.push_back(text); };
  page->copyAddress(put);
  EXPECT_TRUE(clipboard.empty());
  EXPECT_TRUE(toasts.empty());

  EXPECT_EQ(run(page->_refresh()), nullptr);
  EXPECT_EQ(page->clashMode(), std::nullopt) << "no core answers";
  // The refresh callback runs even though no core answered.
  EXPECT_EQ(refreshes, 1);
  engine.running = true;
  engine.clashConfig = nlohmann::json{{"mode", "global"}};
  EXPECT_EQ(run(page->_refresh()), nullptr);
  EXPECT_EQ(page->clashMode(), "global");
  // The core is gone again, so the fake gives no answer. That must not wipe the mode learned a
  // moment ago, or the address could no longer be copied.
  engine.running = false;
  EXPECT_EQ(run(page->_refresh()), nullptr);
  EXPECT_EQ(page->clashMode(), "global") << "kept once known";
  page->copyAddress(put);
  EXPECT_EQ(clipboard, std::vector<std::string>{"127.0.0.1:12450"});
  EXPECT_EQ(toasts, (std::vector{toast(ToastKind::success, "settings.copied_addr", {"127.0.0.1:12450"})}));
}

// What a pull-to-refresh does with the core's answer to a page that shows "rule": a broken
// "mode" keeps it, and with it the listening address.
TEST_F(ProxyPage, ARefreshTakesOnlyAReadableModeFromTheCore) {
  struct Case {
    std::optional<nlohmann::json> answer;
    std::optional<std::string> mode;
  };
  const Case cases[] = {
      {nlohmann::json{{"mode", "global"}}, "global"},
      {nlohmann::json{{"mode", nullptr}}, "rule"},
      {nlohmann::json{{"mode", 7}}, "rule"},
      {nlohmann::json{{"mode", {{"name", "global"}}}}, "rule"},
      {nlohmann::json::array({"global"}), "rule"},
      {std::nullopt, "rule"},
      {nlohmann::json::object(), std::nullopt},  // no "mode" at all: none, as the core said
  };
  for (const auto& c : cases) {
    // Hides the fixture's member of the same name inside the loop; open() is a member function and
    // still hands the page the toasts. The check is needed because an empty answer cannot be
    // dumped.
    const std::string shown = c.answer ? c.answer->dump() : "no answer";
    engine.running = true;
    engine.clashConfig = c.answer;
    // A new page for each row, so "rule" is the starting point again and not what the row before
    // left.
    open("rule");
    EXPECT_EQ(run(page->_refresh()), nullptr);
    EXPECT_EQ(page->clashMode(), c.mode) << shown;
  }
}

TEST_F(ProxyPage, LanAccessIsStoredFirstAndRestartsARunningCore) {
  open();
  EXPECT_EQ(run(page->_setAllowLan(true)), nullptr);
  EXPECT_EQ(prefs.find(client::prefkeys::allowLan), true);
  EXPECT_TRUE(engine.restarts.empty());
  EXPECT_TRUE(toasts.empty()) << "no core: the next start reads it";

  engine.running = true;
  EXPECT_EQ(run(page->_setAllowLan(false)), nullptr);
  // One restart, not two: the first change was made without a core and was just stored.
  EXPECT_EQ(engine.restarts.size(), 1u);
  EXPECT_EQ(toasts.back(), toast(ToastKind::success, "settings.lan_disabled"));
  EXPECT_EQ(run(page->_setAllowLan(true)), nullptr);
  EXPECT_EQ(toasts.back(), toast(ToastKind::success, "settings.lan_enabled"));

  // A restart that answers false and one that throws look the same to the user. Neither takes the
  // stored choice back, so the next start of the core uses it.
  for (auto outcome : {std::variant<bool, std::exception_ptr>(false),
                       std::variant<bool, std::exception_ptr>(std::make_exception_ptr(std::runtime_error("x")))}) {
    engine.restartOutcomes = {outcome};
    EXPECT_EQ(run(page->_setAllowLan(false)), nullptr);
    EXPECT_EQ(toasts.back(), toast(ToastKind::error, "routing.apply_failed"));
    EXPECT_FALSE(page->allowLan());
    EXPECT_EQ(prefs.find(client::prefkeys::allowLan), false) << "the new value stays stored";
  }
}

TEST_F(ProxyPage, PortSubmitOutcomes) {
  struct Case {
    const char* text;
    bool running;
    int corePort;
    std::vector<int> taken;
    bool applyFails;
    // An empty list means the engine was never asked; a list holding one nullopt means it was
    // asked for the default port. The two must not be mixed up when adding rows.
    std::vector<std::optional<int>> applied;  // what reached the engine
    bool closed;
    std::pair<ToastKind, std::string> toast;
    std::optional<int> customAfter;
  };
  const std::optional<int> none;
  // Empty text and the default 12450 both clear the custom port. 1023 is refused as too low and
  // "http" as no number, so nothing reaches the engine. Hexadecimal is read too: 0x7530 is 7*4096
  // + 5*256 + 3*16 = 30000. When applying fails the sheet stays open, but the page shows the new
  // port.
  const Case cases[] = {
      {"", false, 12450, {}, false, {none}, true, toast(ToastKind::success, "settings.mixed_port_saved"), none},
      {"12450", false, 12450, {}, false, {none}, true, toast(ToastKind::success, "settings.mixed_port_saved"), none},
      {"1023", false, 12450, {}, false, {}, false, toast(ToastKind::error, "settings.mixed_port_invalid"), 20000},
      {"http", true, 12450, {}, false, {}, false, toast(ToastKind::error, "settings.mixed_port_invalid"), 20000},
      {"30000", true, 12450, {30000}, false, {}, false,
       toast(ToastKind::error, "settings.mixed_port_in_use", {"30000"}), 20000},
      // The port the core holds itself is not tested, and needs no restart.
      {"30000", true, 30000, {30000}, false, {30000}, true,
       toast(ToastKind::success, "settings.mixed_port_applied", {"30000"}), 30000},
      {"0x7530", true, 12450, {}, false, {30000}, true,
       toast(ToastKind::success, "settings.mixed_port_applied", {"30000"}), 30000},
      {"30000", true, 12450, {}, true, {30000}, false, toast(ToastKind::error, "routing.apply_failed"), 30000},
  };
  for (const auto& c : cases) {
    freshCase();
    // Assigned in place, so references to engine stay valid while the records and scripted
    // failures of the row before are dropped.
    engine = FakeSettingsEngine{};
    engine.running = c.running;
    engine.port = c.corePort;
    engine.takenPorts = c.taken;
    engine.customPort = 20000;
    if (c.applyFails) engine.applyPortFailure = std::make_exception_ptr(std::runtime_error("restart failed"));
    open();
    // freshCase() does not reset this counter.
    sheetCloses = 0;
    auto s = sheet();
    EXPECT_EQ(run(page->submitMixedPort(c.text, s.get())), nullptr);
    EXPECT_EQ(engine.appliedPorts, c.applied) << c.text;
    EXPECT_EQ(sheetCloses, c.closed ? 1 : 0) << c.text;
    EXPECT_EQ(toasts, (std::vector{c.toast})) << c.text;
    if (!c.closed) {
      EXPECT_FALSE(s->saving) << "the sheet takes Submit again: " << c.text;
    }
    // The fake does not change its customPort when a port is applied and still says 20000, so the
    // expected value is one the page keeps itself.
    EXPECT_EQ(page->customPort(), c.customAfter) << c.text;
  }
}

TEST_F(ProxyPage, ASecondSubmitWhileSavingDoesNothing) {
  engine.running = true;
  engine.applyTakes = 2s;
  open();
  auto s = sheet();
  // Declared after the sheet and so destroyed before it: no submit can be left holding a pointer
  // to a sheet that is gone.
  async::Scope sheetScope;
  sheetScope.spawn(page->submitMixedPort("30000", s.get()));
  settle();
  ASSERT_TRUE(s->saving) << "the first submit holds the sheet";
  sheetScope.spawn(page->submitMixedPort("30001", s.get()));
  // Empty text is valid and would ask for the default port, so it is the saving flag that stops
  // it, not the input check.
  sheetScope.spawn(page->submitMixedPort("", s.get()));
  advance(2s);
  settle();
  EXPECT_EQ(engine.appliedPorts, (std::vector<std::optional<int>>{30000}));
  EXPECT_EQ(sheetCloses, 1);
  EXPECT_EQ(toasts, (std::vector{toast(ToastKind::success, "settings.mixed_port_applied", {"30000"})}));
}

// The port change is the page's and the toasts are the sheet's: a sheet dismissed while the
// core restarts on the new port closes nothing and shows nothing, but the change is made and the
// page shows the new port.
TEST_F(ProxyPage, APortChangeOutlivesItsDismissedSheetWithoutAToast) {
  engine.running = true;
  engine.applyTakes = 2s;
  open();
  auto s = sheet();
  // Held by pointer so that the test can destroy it while the page and the sheet still exist.
  auto sheetScope = std::make_unique<async::Scope>();
  sheetScope->spawn(page->submitMixedPort("30000", s.get()));
  settle();
  ASSERT_TRUE(s->saving);
  sheetScope->stop();  // what the sheet's dismissal does
  advance(2s);
  settle();
  // The fake records the port before its two-second wait, so the single entry shows that the
  // change was asked for once and not repeated after the stop.
  EXPECT_EQ(engine.appliedPorts, (std::vector<std::optional<int>>{30000}));
  EXPECT_EQ(page->customPort(), 30000);
  EXPECT_EQ(sheetCloses, 0);
  EXPECT_TRUE(toasts.empty());
  // Destroys the stopped scope, then lets another second pass so that anything left over would run
  // inside this test.
  sheetScope.reset();
  advance(1s);
}

TEST_F(ProxyPage, RuleSetToastsAndTheProxyPort) {
  struct Case {
    bool running;
    RuleSetUpdateResult result;
    std::optional<int> port;
    std::pair<ToastKind, std::string> toast;
  };
  // A result lists the sets updated, those already current, and the failures with their messages.
  // A full success shows a count, a partial one names the set that failed, and a full failure
  // shows the first message, here "timeout A". The port is the core's own while it runs, and none
  // otherwise.
  const Case cases[] = {
      {false, {{}, {"geoip-cn.srs", "geosite-cn.srs"}, {}}, std::nullopt, toast(ToastKind::info, "ruleset.up_to_date")},
      {true, {{"geoip-cn.srs", "geosite-cn.srs"}, {}, {}}, 12450, toast(ToastKind::success, "ruleset.updated", {"2"})},
      {true, {{"geoip-cn.srs"}, {}, {{"geosite-cn.srs", "HTTP 404"}}}, 12450,
       toast(ToastKind::warning, "ruleset.partial", {"geosite-cn.srs"})},
      {false, {{}, {}, {{"geoip-cn.srs", "timeout A"}, {"geosite-cn.srs", "timeout B"}}}, std::nullopt,
       toast(ToastKind::error, "ruleset.failed", {"timeout A"})},
  };
  for (const auto& c : cases) {
    freshCase();
    engine = FakeSettingsEngine{};
    engine.running = c.running;
    engine.ruleSetResult = c.result;
    open();
    // Set after the page has loaded, so the date checked below can come just from a read made
    // after the update.
    engine.ruleSetTime = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2};
    EXPECT_EQ(run(page->_updateRuleSets()), nullptr);
    EXPECT_EQ(engine.ruleSetPorts, std::vector<std::optional<int>>{c.port});
    EXPECT_EQ(toasts, (std::vector{c.toast}));
    EXPECT_FALSE(page->updatingRuleSets());
    EXPECT_EQ(ProxySettingsModel::_fmtDate(*page->ruleSetUpdatedAt()), "2026-01-02") << "the date is read again";
  }
}

TEST_F(ProxyPage, ATapDuringADownloadDoesNothingAndAFailureShowsNoToast) {
  engine.ruleSetTakes = 2s;
  open();
  page->updateRuleSets();
  settle();
  EXPECT_TRUE(page->updatingRuleSets());
  // The second tap falls into the two seconds of the first download; one recorded call shows that
  // it was ignored.
  page->updateRuleSets();
  advance(2s);
  settle();
  EXPECT_EQ(engine.ruleSetPorts.size(), 1u);
  EXPECT_FALSE(page->updatingRuleSets());

  engine.ruleSetTakes = 0ms;
  engine.ruleSetFailure = std::make_exception_ptr(std::runtime_error("disk full"));
  // Drops whatever the first download showed, so the empty list below speaks for the failure
  // alone.
  toasts.clear();
  // Here the exception leaves the task, where a failed port change or LAN restart ends in a toast.
  // The busy flag must be cleared on this path too, or later taps would be ignored.
  EXPECT_NE(run(page->_updateRuleSets()), nullptr) << "left to the handling of unexpected failures";
  EXPECT_FALSE(page->updatingRuleSets());
  EXPECT_TRUE(toasts.empty());
}

}  // namespace
}  // namespace proxy_page_test
}  // namespace client::settings_test
