// The two list editors: every change stored whole at once, the pending banner while the core
// runs, Apply and the apply on leaving, and each editor's sheet.
#include <gtest/gtest.h>

#include "client/controllers/settings/chain_proxy_model.h"
#include "client/controllers/settings/routing_rules_model.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/chain_proxy_store.h"
#include "client/services/singbox/routing_rule_store.h"
#include "client/services/singbox/singbox_config_exception.h"
#include "client/services/singbox/singbox_errors.h"
#include "settings_fixture.h"

namespace client::settings_test {
namespace list_editors_test {

using namespace std::chrono_literals;

namespace {

// Drives the routing rule and chain proxy editors through their models, with a fake engine in
// place of the core and no widgets. A test seeds the preferences through the store, opens a model,
// changes it by a toggle or an editor, and lets the queued work finish with settle() before
// reading the store back. Timed restarts move on with advance(), which lets a test act in the
// middle of one. The engine, the preferences and the list of shown toasts come from the shared
// fixture, so tests that loop over cases reset them between rounds.
const std::string kAuto = "自动选择（推荐）";

class RoutingRules : public SettingsTest {
 protected:
  // An empty list writes nothing, so open() without arguments shows whatever the preferences
  // already hold. Seeding comes before the model is built because start() loads the list. Calling
  // it again replaces the model.
  void open(std::vector<RoutingRule> stored = {}) {
    if (!stored.empty()) async::blockOn(RoutingRuleStore::save(prefs, stored));
    model = std::make_unique<RoutingRulesModel>(engine, prefs, shown);
    model->setOnChanged([this] { ++updates; });
    model->start();
    settle();
    ASSERT_FALSE(model->loading());
  }
  std::vector<RoutingRule> stored() { return async::blockOn(RoutingRuleStore::load(prefs)); }
  // One stored rule switched off while the core runs: the banner shows.
  void openWithPendingChange(Ms restartTakes = 0ms) {
    engine.running = true;
    engine.restartTakes = restartTakes;
    open({{"domain", "a.example", "", "proxy", true}});
    model->_toggle(0, false);
    settle();
    ASSERT_TRUE(model->pending());
  }

  // Held by pointer so that a test can reopen the page or destroy the model while a restart is
  // still going on.
  std::unique_ptr<RoutingRulesModel> model;
  int updates = 0;
};

// openEditor() without an index edits a new rule; with an index it edits the stored one.
TEST_F(RoutingRules, ANewRuleStartsAsDomainProxyEmptyAndIsAppendedEnabled) {
  open({{"domain", "a.example", "", "direct", false}});
  auto editor = model->openEditor();
  EXPECT_TRUE(editor->isNew());
  EXPECT_EQ(editor->type(), "domain");
  EXPECT_EQ(editor->action(), "proxy");
  EXPECT_EQ(editor->initialValue(), "");
  EXPECT_EQ(editor->initialComment(), "");
  EXPECT_EQ(editor->offeredTypes().size(), 5u);
  editor->chooseType("domain_suffix");
  editor->chooseAction("block");
  // Only the outer white space goes: "  a.example, b.example \n" becomes "a.example, b.example",
  // which stays one value in one rule and is not split at the comma.
  ASSERT_TRUE(editor->save("  a.example, b.example \n", "  ads "));
  settle();
  const std::vector<RoutingRule> expected{{"domain", "a.example", "", "direct", false},
                                          {"domain_suffix", "a.example, b.example", "ads", "block", true}};
  EXPECT_EQ(model->rules(), expected);
  EXPECT_EQ(stored(), expected) << "stored as typed, trimmed as a whole";
}

TEST_F(RoutingRules, RefusedValuesKeepTheSheetOpenAndStoreNothing) {
  open();
  auto editor = model->openEditor();
  // White space alone counts as empty, because the value is trimmed before it is checked.
  EXPECT_FALSE(editor->save(" \n ", ""));
  EXPECT_EQ(lastToast(), toast(ToastKind::error, "routing.value_empty"));
  editor->chooseType("ip_cidr");
  EXPECT_FALSE(editor->save("10.0.0.0/8, 10.0.0.0/33", ""));
  EXPECT_EQ(lastToast(), toast(ToastKind::error, "routing.value_invalid_cidr", {"10.0.0.0/33"}));
  editor->chooseType("process_name");
  // What the picker may put in the field is checked on Save as well.
  std::string picked = RoutingRuleEditor::joinPicked({"chrome", "Google Chrome"});
  EXPECT_EQ(picked, "chrome, Google Chrome");
  EXPECT_FALSE(editor->save(picked, ""));
  EXPECT_EQ(lastToast(), toast(ToastKind::error, "routing.value_invalid", {"Google Chrome"}));
  settle();
  EXPECT_TRUE(model->rules().empty());
  EXPECT_TRUE(stored().empty());
}

// A new rule is offered five types. The sixth is added at the end for a rule that already has it,
// so that editing such a rule does not force it into another type.
TEST_F(RoutingRules, AStoredPackageNameRuleOffersASixthTypeAndKeepsIt) {
  open({{"package_name", "com.example.app", "", "direct", true}});
  auto editor = model->openEditor(0);
  ASSERT_EQ(editor->offeredTypes().size(), 6u);
  EXPECT_EQ(editor->offeredTypes().back(), "package_name");
  EXPECT_TRUE(editor->canPick());
  EXPECT_TRUE(editor->picksInstalledApps());
  // The text is split at commas, each piece is trimmed and empty pieces are dropped: "com.a", "\n
  // com.b ", "" and "" leave two names.
  EXPECT_EQ(RoutingRuleEditor::pickPreselection("com.a,\n com.b ,,"), (std::vector<std::string>{"com.a", "com.b"}));
  ASSERT_TRUE(editor->save("com.example.app, com.example.other", "mine"));
  EXPECT_EQ(model->rules()[0].type, "package_name");
  EXPECT_EQ(RoutingRulesModel::_typeLabel("package_name"), "routing.type_package_name");
  EXPECT_EQ(RoutingRulesModel::_typeIcon("package_name"), "apps");
  EXPECT_EQ(RoutingRulesModel::_typeIcon("geosite"), "alt_route");
  EXPECT_EQ(RoutingRulesModel::_typeHint("process_name"), "Google Chrome") << "the literal, untranslated";
}

TEST_F(RoutingRules, DeleteAndToggleStoreTheWholeList) {
  open({{"domain", "a.example", "", "proxy", true}, {"domain", "b.example", "", "proxy", true}});
  model->_toggle(1, false);
  settle();
  EXPECT_FALSE(stored()[1].enabled);
  // Removing the first rule moves b.example from index 1 to 0. It must keep the disabled state
  // stored just before, which shows that the removal writes the current list and not the one first
  // loaded.
  model->openEditor(0)->remove();
  settle();
  const std::vector<RoutingRule> expected{{"domain", "b.example", "", "proxy", false}};
  EXPECT_EQ(stored(), expected);
}

// Whether the core runs is looked at for each change, not once when the page opens; the engine's
// state is therefore switched between toggles on the same model.
TEST_F(RoutingRules, TheBannerShowsOnlyForChangesStoredWhileTheCoreRuns) {
  open({{"domain", "a.example", "", "proxy", true}});
  model->_toggle(0, false);
  settle();
  EXPECT_FALSE(model->pending()) << "no core: the next start reads the list anyway";
  engine.running = true;
  model->_toggle(0, true);
  settle();
  EXPECT_TRUE(model->pending());
  engine.running = false;
  model->_toggle(0, false);
  settle();
  EXPECT_FALSE(model->pending()) << "a change stored while no core runs clears an older banner";
}

TEST_F(RoutingRules, ApplyOutcomes) {
  struct Case {
    // What the fake restart does: true or false is its returned result, and an exception pointer
    // is thrown instead. Only true clears the banner; after a refusal or an exception the change
    // still waits for another try.
    std::variant<bool, std::exception_ptr> outcome;
    bool pendingAfter;
    std::pair<ToastKind, std::string> toast;
  };
  // The flag given to SingboxConfigException picks the text. With true the toast carries the
  // exception's message as its argument; with false it is a general rejection without the message.
  const Case cases[] = {
      {true, false, toast(ToastKind::success, "routing.applied")},
      {false, true, toast(ToastKind::error, "routing.apply_failed")},
      {std::make_exception_ptr(SingboxConfigException("unknown rule: x", true)), true,
       toast(ToastKind::error, "singbox.local_config_rejected", {"unknown rule: x"})},
      {std::make_exception_ptr(SingboxConfigException("broken", false)), true,
       toast(ToastKind::error, "singbox.config_rejected")},
      {std::make_exception_ptr(std::runtime_error("boom")), true, toast(ToastKind::error, "routing.apply_failed")},
      // The core keeps running with the rules it had; the person hears why the change waits.
      {std::make_exception_ptr(singboxError("singbox.disk_full")), true,
       toast(ToastKind::error, "singbox.disk_full")},
  };
  for (const auto& c : cases) {
    // The toasts are compared as a whole list below, so those of the previous row must be gone.
    // The engine is reset too, or its count of restarts would grow from row to row.
    freshCase();
    engine = FakeSettingsEngine{};
    openWithPendingChange();
    engine.restartOutcomes = {c.outcome};
    // A null result means that no exception left _apply(), even in the rows where the restart
    // throws.
    EXPECT_EQ(run(model->_apply()), nullptr);
    EXPECT_EQ(model->pending(), c.pendingAfter) << c.toast.second;
    EXPECT_FALSE(model->applying());
    EXPECT_EQ(toasts, (std::vector{c.toast}));
    EXPECT_EQ(engine.restarts, (std::vector<std::optional<int>>{std::nullopt})) << "a restart on the same port";
  }
  // Checks the translated text itself: a translation without the placeholder would drop the
  // reason, and comparing keys and arguments would not notice.
  EXPECT_NE(l10n::tr("singbox.local_config_rejected", {"unknown rule: x"}).find("unknown rule: x"), std::string::npos);
}

TEST_F(RoutingRules, ApplyWhileApplyingDoesNothing) {
  openWithPendingChange(2s);
  model->tapApply();
  model->tapApply();
  // This lets the first tap begin its restart without passing the two seconds it takes, so
  // applying() is still true. The second tap must be dropped, not queued, which the count of one
  // restart confirms after the time has passed.
  settle();
  EXPECT_TRUE(model->applying());
  advance(2s);
  EXPECT_EQ(engine.restarts.size(), 1u);
  EXPECT_FALSE(model->pending());
}

// The restart runs from 0s to 2s and the toggle comes at 1s. Success may therefore clear only the
// change that was pending when the restart began; clearing the banner outright would hide a rule
// the core might not have.
TEST_F(RoutingRules, AChangeStoredWhileARestartRunsKeepsTheBanner) {
  openWithPendingChange(2s);
  model->tapApply();
  advance(1s);
  ASSERT_TRUE(model->applying());
  model->_toggle(0, true);  // the running restart may have read the list before this
  advance(1s);
  settle();
  EXPECT_FALSE(model->applying());
  EXPECT_TRUE(model->pending());
  EXPECT_EQ(toasts, (std::vector{toast(ToastKind::success, "routing.applied")}));
  EXPECT_TRUE(stored()[0].enabled);
}

TEST_F(RoutingRules, LeavingAppliesAPendingChangeThenClosesWhateverTheOutcome) {
  for (bool restarts : {true, false}) {
    freshCase();
    engine = FakeSettingsEngine{};
    engine.running = true;
    engine.restartTakes = 1s;
    engine.restartOutcomes = {restarts};
    open({{"domain", "a.example", "", "proxy", true}});
    int closes = 0;
    // With nothing pending the callback runs inside requestLeave itself, which is why no settle()
    // comes before the check.
    model->requestLeave([&] { ++closes; });
    EXPECT_EQ(closes, 1) << "nothing pending: closes at once";
    EXPECT_TRUE(engine.restarts.empty());

    // Seeds the list again and builds a new model, so the second half starts with the rule enabled
    // and nothing pending.
    open({{"domain", "a.example", "", "proxy", true}});
    model->_toggle(0, false);
    settle();
    closes = 0;
    model->requestLeave([&] { ++closes; });
    // A second Back during the restart neither starts another one nor adds another close: two
    // requests end in one restart and one call of the callback.
    model->requestLeave([&] { ++closes; });
    settle();
    EXPECT_EQ(closes, 0) << "held while the restart runs";
    advance(1s);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(engine.restarts.size(), 1u);
    EXPECT_EQ(toasts.back(), restarts ? toast(ToastKind::success, "routing.applied")
                                      : toast(ToastKind::error, "routing.apply_failed"));
  }
}

// Back pressed right after switching the first entry off, before the preference file is
// written: the change is pending already, so the page applies it and then closes. Answers how
// often it closed; `atRestart` is what the restart read.
template <class Model>
int backRightAfterAChange(Model& model, FakeSettingsEngine& engine, std::function<void()> atRestart,
                          const std::function<void()>& settle) {
  engine.atRestart = std::move(atRestart);
  int closes = 0;
  model._toggle(0, false);
  EXPECT_TRUE(model.pending());
  model.requestLeave([&] { ++closes; });
  settle();
  return closes;
}

TEST_F(RoutingRules, AChangeMadeJustBeforeBackIsApplied) {
  engine.running = true;
  open({{"domain", "a.example", "", "proxy", true}});
  std::vector<std::vector<RoutingRule>> read;
  // Runs at the moment of the restart and reads the store, not the model. One entry with the rule
  // disabled proves that the write was complete before the restart began and that there was only
  // one restart.
  auto load = [&] { read.push_back(async::blockOn(RoutingRuleStore::load(prefs))); };
  EXPECT_EQ(backRightAfterAChange(*model, engine, load, [this] { settle(); }), 1);
  EXPECT_EQ(read, (std::vector<std::vector<RoutingRule>>{{{"domain", "a.example", "", "proxy", false}}}))
      << "one restart, with the stored change";
  EXPECT_EQ(toasts, (std::vector{toast(ToastKind::success, "routing.applied")}));
}

// Here the restart was started from the banner, so leaving does not wait for it, unlike a restart
// that leaving itself starts.
TEST_F(RoutingRules, LeavingDuringABannerRestartClosesAtOnceAndTheRestartRunsToItsEnd) {
  openWithPendingChange(2s);
  model->tapApply();
  advance(500ms);
  int closes = 0;
  model->requestLeave([&] { ++closes; });
  settle();
  EXPECT_EQ(closes, 1);
  // Destroyed 500ms into a restart of 2s. The rest of the restart must not depend on the model,
  // and its result has no page left to report to.
  model.reset();  // the page goes
  advance(2s);
  EXPECT_EQ(engine.restartsFinished, 1) << "a restart is never cut between its stop and its start";
  EXPECT_TRUE(toasts.empty()) << "nothing is shown for a page that has gone";
}

class ChainProxies : public SettingsTest {
 protected:
  // Node tags are written before the model starts, because the detour choices and the check for
  // taken names are built from them. As with the rules, empty arguments leave the stored values
  // alone.
  void open(std::vector<ChainProxy> stored = {}, std::vector<std::string> tags = {}) {
    if (!stored.empty()) async::blockOn(ChainProxyStore::save(prefs, stored));
    if (!tags.empty()) async::blockOn(prefs.set(client::prefkeys::cachedNodeTags, tags));
    model = std::make_unique<ChainProxyModel>(engine, prefs, shown);
    model->start();
    settle();
    ASSERT_FALSE(model->loading());
  }
  std::vector<ChainProxy> stored() { return async::blockOn(ChainProxyStore::load(prefs)); }
  // The defaults are a valid server and port, so a table row only has to spell out the field it
  // wants refused.
  static ChainProxyFields fields(std::string name, std::string server = "10.0.0.2", std::string port = "1080") {
    return {std::move(name), std::move(server), std::move(port), "", ""};
  }

  std::unique_ptr<ChainProxyModel> model;
};

TEST_F(ChainProxies, DetourCandidatesTable) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ChainProxyModel::detourCandidates({}, true), V{kAuto});
  // The automatic group comes first, then a region group for each region found in the tags, then
  // the tags themselves. HK-01 brings in 香港优选 and Tokyo-JP-02 brings in 日本优选; passing false leaves
  // the region groups out.
  EXPECT_EQ(ChainProxyModel::detourCandidates({"HK-01", "Tokyo-JP-02"}, true),
            (V{kAuto, "香港优选", "日本优选", "HK-01", "Tokyo-JP-02"}));
  EXPECT_EQ(ChainProxyModel::detourCandidates({"HK-01", "Tokyo-JP-02"}, false), (V{kAuto, "HK-01", "Tokyo-JP-02"}));
  // The tags come as Singapore, United States, Taiwan, but the groups come out as Taiwan, United
  // States, Singapore, while the tags keep their own order. Lower-case "sg" and "us" match as
  // well.
  EXPECT_EQ(ChainProxyModel::detourCandidates({"sg-1", "us-2", "台北"}, true),
            (V{kAuto, "台湾优选", "美国优选", "新加坡优选", "sg-1", "us-2", "台北"}))
      << "the table's order, letter case aside";
  open({}, {"HK-01"});
  EXPECT_EQ(model->detourCandidates(), (V{kAuto, "香港优选", "HK-01"})) << "read from the kept node tags";
}

TEST_F(ChainProxies, ANewProxyStartsAsSocksThroughTheAutomaticGroupAndIsAppendedEnabled) {
  open({}, {"HK-01"});
  auto editor = model->openEditor();
  EXPECT_TRUE(editor->isNew());
  EXPECT_EQ(editor->type(), "socks");
  EXPECT_EQ(editor->detour(), kAuto);
  EXPECT_EQ(editor->initial().port, "");
  editor->chooseType("http");
  editor->chooseDetour("HK-01");
  // Every field is padded to show which are trimmed: " 3128 " still parses as 3128, while the
  // spaces around and inside the password are kept because they may belong to it.
  ChainProxyFields f{" office ", " proxy.example ", " 3128 ", " user ", " pass word "};
  ASSERT_TRUE(editor->save(f));
  settle();
  const std::vector<ChainProxy> expected{{"office", "http", "proxy.example", 3128, "user", " pass word ", "HK-01", true}};
  EXPECT_EQ(model->proxies(), expected);
  EXPECT_EQ(stored(), expected) << "the password as typed, the user name trimmed";
}

TEST_F(ChainProxies, ChecksInTheirOrder) {
  open({{"taken", "socks", "10.0.0.1", 1080, "", "", kAuto, true}}, {"HK-01"});
  struct Case {
    ChainProxyFields fields;
    const char* key;
  };
  // Each refusal shows exactly one toast, for the first check that fails. Rows with two faults fix
  // the order: an empty name is reported before an empty server, and "host/path" before port 0.
  // Ports 0 and 65536 lie just outside the accepted range.
  const Case cases[] = {
      {fields("  "), "chain.name_empty"},
      {fields("a", " "), "chain.server_empty"},
      {fields("", ""), "chain.name_empty"},
      {fields("a", "socks5://example"), "chain.server_invalid"},
      {fields("a", "two words"), "chain.server_invalid"},
      {fields("a", "host/path"), "chain.server_invalid"},
      {fields("a", "host/path", "0"), "chain.server_invalid"},
      // What the core refuses as a server would stop every node with it.
      {fields("a", "proxy\"}1"), "chain.server_invalid"},
      {fields("a", "host:1080"), "chain.server_invalid"},
      {fields("a", ".host"), "chain.server_invalid"},
      {fields("a", "host", "0"), "chain.port_invalid"},
      {fields("a", "host", "65536"), "chain.port_invalid"},
      {fields("a", "host", "socks"), "chain.port_invalid"},
      {fields("taken"), "chain.name_dup"},
      {fields("HK-01"), "chain.name_dup"},
      {fields(kAuto), "chain.name_dup"},
      {fields("香港优选"), "chain.name_dup"},
      // Tags the configuration keeps for itself, which would leave the proxy out of it.
      {fields("节点选择"), "chain.name_dup"},
      {fields("direct"), "chain.name_dup"},
      {fields("block"), "chain.name_dup"},
      {fields("日本优选"), "chain.name_dup"},
      {fields("新加坡优选"), "chain.name_dup"},
  };
  for (const auto& c : cases) {
    toasts.clear();
    EXPECT_FALSE(model->openEditor()->save(c.fields)) << c.key;
    EXPECT_EQ(toasts, (std::vector{toast(ToastKind::error, c.key)})) << c.fields.name << " " << c.fields.server;
  }
  EXPECT_TRUE(model->openEditor()->save(fields("Direct"))) << "tags compare exactly, as the configuration does";
  // The port may be written in hexadecimal: 0x438 is 4*256 + 3*16 + 8 = 1080.
  EXPECT_TRUE(model->openEditor()->save(fields("hex", "host", "0x438")));
  settle();
  EXPECT_EQ(stored().back().port, 1080);
}

// The check for duplicates skips the entry being edited when it looks through the proxies, but not
// when it looks through the node tags. "mine" can therefore keep its name, while the stored proxy
// HK-01 cannot be saved until it is renamed.
TEST_F(ChainProxies, SavingUnderItsOwnNameIsAcceptedUnlessThatNameIsACandidate) {
  open({{"mine", "socks", "10.0.0.1", 1080, "", "", kAuto, false}, {"HK-01", "socks", "10.0.0.1", 1081, "", "", kAuto, true}},
       {"HK-01"});
  auto editor = model->openEditor(0);
  EXPECT_TRUE(editor->save(fields("mine", "10.0.0.9")));
  settle();
  EXPECT_EQ(stored()[0].server, "10.0.0.9");
  EXPECT_FALSE(stored()[0].enabled) << "an edit keeps the switch";
  EXPECT_FALSE(model->openEditor(1)->save(fields("HK-01")));
  EXPECT_EQ(lastToast(), toast(ToastKind::error, "chain.name_dup"));
}

// A detour can outlive its node when the node list changes. Opening the editor replaces the
// missing name with the automatic group, so saving stores that group even though nobody chose a
// detour.
TEST_F(ChainProxies, AStaleDetourShowsAndStoresTheAutomaticGroup) {
  open({{"old", "http", "10.0.0.1", 8080, "u", "p", "gone-node", true}}, {"HK-01"});
  EXPECT_EQ(model->_detourDisplay("gone-node"), kAuto);
  EXPECT_EQ(model->_detourDisplay("HK-01"), "HK-01");
  auto editor = model->openEditor(0);
  EXPECT_EQ(editor->detour(), kAuto);
  EXPECT_EQ(editor->initial().port, "8080");
  ChainProxyFields f{"old", "10.0.0.1", "8080", "u", "p"};
  ASSERT_TRUE(editor->save(f));
  settle();
  EXPECT_EQ(stored()[0].detour, kAuto);
}

TEST_F(ChainProxies, AChangeMadeJustBeforeBackIsApplied) {
  engine.running = true;
  open({{"a", "socks", "10.0.0.1", 1080, "", "", kAuto, true}});
  std::vector<bool> enabled;
  // The switch is read from the store during the restart; at(0) throws on an empty list, so a lost
  // entry cannot pass unnoticed.
  auto load = [&] { enabled.push_back(async::blockOn(ChainProxyStore::load(prefs)).at(0).enabled); };
  EXPECT_EQ(backRightAfterAChange(*model, engine, load, [this] { settle(); }), 1);
  EXPECT_EQ(enabled, std::vector<bool>{false}) << "one restart, with the stored change";
  EXPECT_EQ(toasts, (std::vector{toast(ToastKind::success, "chain.applied")}));
}

TEST_F(ChainProxies, TheBannerAndApplyUseTheChainTexts) {
  open({{"a", "socks", "10.0.0.1", 1080, "", "", kAuto, true}});
  model->_toggle(0, false);
  settle();
  EXPECT_FALSE(model->pending());
  engine.running = true;
  model->_toggle(0, true);
  settle();
  EXPECT_TRUE(model->pending());
  // The single false is used up by the restart that leaving starts. The later _apply() on the
  // reopened page meets the fake's default outcome, which is success.
  engine.restartOutcomes = {false};
  int closes = 0;
  model->requestLeave([&] { ++closes; });
  settle();
  EXPECT_EQ(closes, 1) << "closes even though the restart failed";
  EXPECT_EQ(toasts, (std::vector{toast(ToastKind::error, "chain.apply_failed")}));
  // Opens a new model on the list already stored, with the proxy enabled by the last toggle, so
  // switching it off is a real change and brings the banner back.
  open();
  model->_toggle(0, false);
  settle();
  EXPECT_EQ(run(model->_apply()), nullptr);
  EXPECT_EQ(toasts.back(), toast(ToastKind::success, "chain.applied"));
  EXPECT_FALSE(model->pending());
}

}  // namespace
}  // namespace list_editors_test
}  // namespace client::settings_test
