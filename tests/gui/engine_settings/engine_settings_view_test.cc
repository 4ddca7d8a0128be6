// The pages of the settings that drive the engine, on a real window against a scriptable
// engine: the routing-mode card, the proxy settings page with its port sheet, both list
// editors with their sheets and banner, and the process picker. Each leaves its pictures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/switch.h>

#include "client/components/toast_view.h"
#include "client/services/app_toast.h"
#include "client/screens/settings/app_picker_sheet.h"
#include "client/screens/settings/chain_proxy_page.h"
#include "client/screens/settings/engine_settings_widgets.h"
#include "client/screens/settings/proxy_settings_page.h"
#include "client/screens/settings/routing_mode_card.h"
#include "client/screens/settings/routing_rules_page.h"
#include "client/screens/settings/settings_page.h"
#include "client/services/panel_client.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/chain_proxy_store.h"
#include "client/services/singbox/routing_rule_store.h"
#include "client/services/ui_scale.h"
#include "gui/ui/window_fixture.h"
#include "platform/async/run.h"
#include "platform/async/time.h"
#include "platform/l10n/l10n.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"
#include "support/gui/real_input.h"
#include "support/gui/stale_texts.h"
#include "unit/engine_settings/settings_fixture.h"

namespace engine_settings_view_test {

using namespace std::chrono_literals;

namespace {

using client::settings_test::FakeSettingsEngine;

// The one-argument form under a name of its own: l10n::tr is also called here with a list of
// values, while the pages and sheets below take a plain key-to-text function and get this one by
// name.
std::string tr(const std::string& key) { return l10n::tr(key); }

// What lies below the page under test, so that it can close itself.
class Below : public ui::Page {
 public:
  // GTK 3 widgets start out hidden, so a page that builds its own box has to show it, even when
  // the box holds nothing.
  Below() : ui::Page("below") { _box.show(); }
  Gtk::Widget& widget() override { return _box; }

 private:
  Gtk::Box _box;
};

// One widget alone on a page.
class Holder : public ui::Page {
 public:
  // The child is packed by reference and stays the test's own: the page only shows it, so the test
  // must keep the widget alive for as long as it wants to see or press it.
  explicit Holder(Gtk::Widget& child) : ui::Page("holder") {
    _box.get_style_context()->add_class("app-page");
    _box.set_border_width(16);
    _box.pack_start(child, Gtk::PACK_SHRINK);
    _box.show_all();
  }
  Gtk::Widget& widget() override { return _box; }

 private:
  Gtk::Box _box{Gtk::ORIENTATION_VERTICAL};
};

// The fixture ties the fresh preferences, the fake engine and the toast centre to one window. A
// test usually sets the preferences and the engine first, then calls open(), presses widgets found
// by name, calls settle() and reads back texts, the engine's records and `shownToasts`. What a
// page reads while it opens has to be in place before open().
class EngineSettingsView : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Set for each test, since a test may switch the language and TearDown does not put it back.
    // blockOn waits for the switch to finish, so that no page is built with texts of the earlier
    // language.
    async::blockOn(l10n::setLocale(*l10n::parseLocale("en"), prefs));
    ui::Theme::instance().setDark(false);
    toasts = std::make_unique<client::ToastView>(*host, toastCenter);
    // The centre reports a toast in more than one phase. Taking down just the entering one gives
    // one entry per toast, so that `shownToasts.back()` is the latest message and an empty list
    // means that none came up.
    toastSub = toastCenter.changed.subscribe([this](const client::ToastCenter::Toast& t) {
      if (t.phase == client::ToastCenter::Phase::entering) shownToasts.push_back(t.message);
    });
  }
  void TearDown() override {
    advance(5s);  // every toast runs out
    // The callback writes into this fixture, and the toast view is built on the window's overlay
    // host and on the toast centre. Both therefore go before the base class takes its window down.
    toastSub.reset();
    toasts.reset();
    ui::Theme::instance().setDark(false);
    WindowFixture::TearDown();
  }

  // Pushes the page over a Below and shows the window. The reference is taken before the move and
  // stays usable as long as the navigator keeps the page: a test that goes back or replaces the
  // stack must not read through it afterwards. Given a `std::unique_ptr<ui::Page>`, P is simply
  // ui::Page.
  template <class P>
  P& open(std::unique_ptr<P> page) {
    P& ref = *page;
    navigator->push(std::make_unique<Below>());
    navigator->push(std::move(page));
    showWindow();
    settle();
    return ref;
  }
  // Lets the page stack, sheets and preference writes settle.
  void settle(std::chrono::milliseconds time = 400ms) {
    // The order matters: the first wait lets a press reach its handler and start its writes, the
    // flush waits for those writes, and the last 50 ms let the page show what followed. A call
    // thus takes 50 ms more than its argument, so settle(100ms) passes 150 ms, which counts where
    // a test looks at something half done.
    advance(time);
    async::blockOn(prefs.flush());
    advance(50ms);
  }
  void shot(const std::string& name) {
    settle(100ms);
    real_input::savePicture(*window, screenshotPath(name));
  }
  template <class T = Gtk::Widget>
  T& find(const std::string& name) {
    return ui_testing::find<T>(*window, name);
  }
  // Existence is asked first because find() returns a reference and so cannot answer "none".
  // is_visible() covers the widget and its parents, get_child_visible() the flag a container sets
  // on its child. Neither looks at scrolling or at what lies on top, so a row outside the view can
  // still count as visible.
  bool visible(const std::string& name) {
    return ui_testing::exists(*window, name) && find(name).is_visible() && find(name).get_child_visible();
  }
  void type(const std::string& entry, const std::string& text) {
    real_input::replaceText(find<Gtk::Entry>(entry), text);
  }
  std::string text(const std::string& name) { return find<Gtk::Label>(name).get_text(); }
  // The filled button of a sheet's pair is the wider one, twice the other.
  testing::AssertionResult primaryIsWider(const std::string& primary, const std::string& secondary) {
    // The limit is one and a half times rather than exactly twice, which leaves room for padding
    // and rounding: beside a button 100 wide the primary one needs 150, and the intended 200
    // passes easily.
    const int wide = find(primary).get_allocated_width(), narrow = find(secondary).get_allocated_width();
    if (wide >= narrow * 3 / 2) return testing::AssertionSuccess();
    return testing::AssertionFailure() << primary << " is " << wide << " wide beside " << secondary << " at " << narrow;
  }
  // On a list editor whose widgets are named after `prefix`: adds an entry (`fill` fills its
  // editor), opens it again and deletes it there, which closes the sheet and empties the list.
  void addThenDeleteTheOnlyEntry(const std::string& prefix, const std::function<void()>& fill) {
    // The list has to be empty at the start, since this button belongs to the empty state. That
    // also makes the new entry row 0 below.
    real_input::click(find(prefix + "-empty-add"));
    settle();
    EXPECT_FALSE(ui_testing::exists(*window, prefix + "-delete")) << "a new entry has nothing to delete";
    fill();
    real_input::click(find(prefix + "-save"));
    settle();
    // An ASSERT in a helper ends the helper alone. The calling test goes on to its own checks,
    // which then fail as well because the entry is still there.
    ASSERT_EQ(host->openSheets(), 0u);
    real_input::click(find(prefix + "-row-0"));
    settle();
    ASSERT_EQ(host->openSheets(), 1u);
    EXPECT_TRUE(primaryIsWider(prefix + "-save", prefix + "-delete"));
    real_input::click(find(prefix + "-delete"));
    settle();
    EXPECT_EQ(host->openSheets(), 0u);
    EXPECT_TRUE(visible(prefix + "-empty"));
  }

  // A fresh file for each test, so both lists start empty and an empty list at the end proves that
  // nothing was written.
  prefs::Store prefs{test_env::freshPrefsFile()};
  FakeSettingsEngine engine;
  client::UpdateChecker updates;
  // Declared before the centre it listens to, so by member order it would be destroyed after it.
  // TearDown resets it by hand for that reason, and a new member that uses the centre needs the
  // same care or a place further down.
  std::unique_ptr<client::ToastView> toasts;
  client::ToastCenter toastCenter;
  // The handle that pages and sheets get for showing toasts. It leads to `toastCenter`, so what
  // they show ends up in `shownToasts`.
  client::Toasts shown{toastCenter};
  client::Subscription toastSub;
  std::vector<std::string> shownToasts;
};

// On the primary colour everything of a filled button is drawn in the colour on it: the "+" of
// an empty list's add button, and the spinner of an Apply that is busy (it was a blank pill).
TEST_F(EngineSettingsView, FilledButtonsDrawTheirIconAndSpinnerInTheColourOnPrimary) {
  open(std::make_unique<client::RoutingRulesPage>(tr, shown, engine, prefs));
  auto& add = find<Gtk::Button>("routing-empty-add");
  // The image is dereferenced further down, so a button without one has to end the test here.
  ASSERT_TRUE(add.get_image());
  // The button is a local of this test and not the page's. It is put beside the add button just to
  // be drawn with the window's style, and is taken out again at the end, before it is destroyed.
  client::BusyButton apply("test-apply", "Apply", "es-filled");
  add.get_parent()->add(apply);  // any place in the window: the style is the window's
  apply.show();
  apply.setBusy(true);
  ui_testing::layout(*window);
  const ui::Color onPrimary = ui::Theme::instance().scheme().onPrimary;
  // Reads the text colour for the state the widget is in now, since a style can give another
  // colour to a hovered or insensitive widget. Both sides of the comparison go through argb(), so
  // they are compared in the same form.
  auto colourOf = [](Gtk::Widget& widget) {
    Gdk::RGBA c = widget.get_style_context()->get_color(widget.get_state_flags());
    return ui::Color{c.get_red(), c.get_green(), c.get_blue(), c.get_alpha()}.argb();
  };
  EXPECT_EQ(colourOf(*add.get_image()), onPrimary.argb()) << "the add button's +";
  Gtk::Widget* spinner = nullptr;
  // The spinner has no name to find it by, so the button's tree is searched by type. The lambda is
  // held in a std::function because it calls itself for the children of each container.
  std::function<void(Gtk::Widget&)> look = [&](Gtk::Widget& w) {
    if (dynamic_cast<Gtk::Spinner*>(&w)) spinner = &w;
    if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
      for (auto* child : c->get_children()) look(*child);
    }
  };
  look(apply);
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(colourOf(*spinner), onPrimary.argb()) << "the busy Apply's spinner";
  add.get_parent()->remove(apply);
}

TEST_F(EngineSettingsView, RoutingRulesFromEmptyThroughTheEditorToTheBannerAndBack) {
  auto& page = open(std::make_unique<client::RoutingRulesPage>(tr, shown, engine, prefs));
  EXPECT_TRUE(visible("routing-empty"));
  EXPECT_FALSE(visible("routing-banner"));
  shot("routing_rules_empty");

  real_input::click(find("routing-empty-add"));
  settle();
  ASSERT_EQ(host->openSheets(), 1u);
  EXPECT_FALSE(visible("routing-pick")) << "no picker for domains";
  real_input::click(find("routing-type-domain_suffix"));
  real_input::click(find("routing-action-block"));
  // A port makes this no valid domain suffix, so Save has to refuse it. The toast must quote the
  // value as typed, and the sheet must stay open for a correction.
  type("routing-value", "ads.example:443");
  real_input::click(find("routing-save"));
  settle();
  EXPECT_EQ(host->openSheets(), 1u) << "a refused value keeps the sheet open";
  EXPECT_EQ(shownToasts.back(), l10n::tr("routing.value_invalid_domain", {"ads.example:443"}));
  // Two suffixes in one field make a single rule. The checks after it show that the refused Save
  // did not lose the chosen type, which is not pressed again.
  type("routing-value", "ads.example, tracker.example");
  EXPECT_TRUE(find("routing-type-domain_suffix").get_style_context()->has_class("selected"));
  EXPECT_FALSE(find("routing-type-domain").get_style_context()->has_class("selected"));
  shot("routing_rule_editor");
  real_input::click(find("routing-save"));
  settle();
  EXPECT_EQ(host->openSheets(), 0u);
  EXPECT_EQ(text("routing-row-title-0"), "ads.example, tracker.example") << "no comment: the value";
  EXPECT_EQ(text("routing-row-action-0"), tr("routing.action_block"));

  // A process rule with a comment, its value picked.
  page.setPickerFetch([] {
    // The entries travel as a parameter and not as a capture. A coroutine keeps its parameters in
    // its own frame, whereas the captures live in the lambda object, a temporary here that is gone
    // before the task is awaited.
    return [](std::vector<client::PickableEntry> e) -> async::Task<std::vector<client::PickableEntry>> {
      co_return e;
    }({{"firefox", "firefox", std::nullopt}, {"steam", "steam", std::nullopt}});
  });
  page.openEditor();
  settle();
  real_input::click(find("routing-type-process_name"));
  EXPECT_TRUE(visible("routing-pick"));
  real_input::click(find("routing-pick"));
  settle();
  ASSERT_EQ(host->openSheets(), 2u) << "the picker over the editor";
  real_input::click(find("picker-row-steam"));
  settle();
  EXPECT_TRUE(primaryIsWider("picker-done", "picker-cancel"));
  real_input::click(find("picker-done"));
  settle();
  // Done in the upper sheet writes the ticked value into the editor's field below it. The rule
  // itself is not stored until the editor's own Save.
  EXPECT_EQ(find<Gtk::Entry>("routing-value").get_text(), "steam");
  type("routing-comment", "Games go direct");
  real_input::click(find("routing-action-direct"));
  real_input::click(find("routing-save"));
  settle();
  EXPECT_EQ(text("routing-row-title-1"), "Games go direct");
  EXPECT_FALSE(visible("routing-banner")) << "no core: nothing to apply";

  // Until now there was no running core, so storing two rules asked for nothing. From here on a
  // change to the list differs from what the core runs with, and the banner has to offer to apply
  // it.
  engine.running = true;
  real_input::click(find<Gtk::Switch>("routing-row-switch-0"));
  settle(4s);  // the earlier toast has gone
  EXPECT_TRUE(visible("routing-banner"));
  EXPECT_FALSE(page.model().rules()[0].enabled);
  shot("routing_rules_pending");

  // The restart is made slow enough to be caught halfway. The next settle passes 250 ms, when the
  // page must still be on top, and the one after it brings the total to 1.3 s, past the end of the
  // restart.
  engine.restartTakes = 1s;
  page.back();
  settle(200ms);
  EXPECT_EQ(navigator->top(), &page) << "held while the pending change is applied";
  settle(1s);
  // By now the page may have been destroyed. Only its address is compared here, nothing is read
  // through the reference.
  EXPECT_NE(navigator->top(), &page);
  EXPECT_EQ(engine.restarts.size(), 1u);
  EXPECT_EQ(shownToasts.back(), tr("routing.applied"));
}

TEST_F(EngineSettingsView, TheProcessPickerLoadsFiltersAndAnswersTheTickedValues) {
  auto& holder = open(std::make_unique<Below>());
  async::Scope scope;
  // Two levels of optional: the outer one stays empty until the sheet has answered at all, and the
  // inner one is the sheet's own answer, which can hold a list or none. Both are checked before
  // the list is read.
  std::optional<std::optional<std::vector<std::string>>> answer;
  auto fetch = [] {
    return [](std::vector<client::PickableEntry> e) -> async::Task<std::vector<client::PickableEntry>> {
      // The wait keeps the loading state on screen: the first look comes 350 ms after the sheet is
      // asked for, and the next settle passes the full second.
      co_await async::sleep(1s);
      co_return e;
    }({{"bash", "bash", std::nullopt}, {"chrome", "chrome", std::nullopt}, {"code", "code", std::nullopt},
       {"Mail", "com.example.mail", std::nullopt}});
  };
  // What the task needs comes in as parameters, so they live in its frame. The exception is `out`,
  // which points at the test's variable and must stay valid until the answer is written.
  auto ask = [](Gtk::Widget* context, client::Toasts shown, client::AppPickerModel::Fetch fetch,
                std::optional<std::optional<std::vector<std::string>>>* out) -> async::Task<void> {
    // One of the two is missing from the fetched list and the other is in it, so the sheet has to
    // merge them: offer the missing one as well, and not show the known one twice.
    std::vector<std::string> preselected{"notrunning", "chrome"};
    auto sheet = client::showAppPickerSheet(*context, tr, shown, std::move(preselected), false, std::move(fetch));
    *out = co_await std::move(sheet);
  };
  scope.spawn(ask(&holder.widget(), shown, fetch, &answer));
  settle(300ms);
  EXPECT_TRUE(visible("picker-loading"));
  shot("app_picker_loading");
  settle(1s);
  EXPECT_FALSE(visible("picker-loading"));
  EXPECT_TRUE(visible("picker-row-notrunning")) << "a value of the rule that does not run is offered";
  real_input::click(find("picker-row-bash"));
  settle(100ms);
  // The count takes in what was ticked from the start: notrunning and chrome, plus bash just now,
  // make 3.
  EXPECT_EQ(text("picker-count"), l10n::tr("routing.picker_selected", {"3"}));
  shot("app_picker");
  type("picker-search", "zzz");
  settle(100ms);
  EXPECT_TRUE(visible("picker-empty"));
  shot("app_picker_empty");
  // Capitals against an entry written "Mail" show that the filter ignores case. The row is named
  // after the entry's second field, its value, and not after the name in the first.
  type("picker-search", "MAIL");
  settle(100ms);
  EXPECT_TRUE(visible("picker-row-com.example.mail"));
  real_input::click(find("picker-done"));
  settle();
  ASSERT_TRUE(answer);
  ASSERT_TRUE(*answer);
  // The filter still hides all three ticked rows when Done is pressed, yet they are answered:
  // preselected values first, then the new one. Mail was on screen but not ticked, so it is
  // missing.
  EXPECT_EQ(**answer, (std::vector<std::string>{"notrunning", "chrome", "bash"}));
}

// A machine runs hundreds of processes: rows are built as the list scrolls to them, and a key in
// the search field builds the first rows of its answer, not all of them.
TEST_F(EngineSettingsView, TheProcessPickerBuildsRowsAsTheyScrollIntoView) {
  auto& holder = open(std::make_unique<Below>());
  std::vector<client::PickableEntry> many;
  // Five digits in every name, proc-10000 to proc-11999, make the prefix "proc-11" match exactly
  // the second thousand. The filtered answer is therefore still far longer than the 100 rows
  // allowed at once.
  for (int i = 0; i < 2000; ++i) {
    std::string name = "proc-" + std::to_string(10000 + i);
    many.push_back({name, name, std::nullopt});
  }
  auto fetch = [many] {
    return [](std::vector<client::PickableEntry> e) -> async::Task<std::vector<client::PickableEntry>> {
      co_return e;
    }(many);
  };
  async::Scope scope;
  auto ask = [](Gtk::Widget* context, client::Toasts shown, client::AppPickerModel::Fetch fetch) -> async::Task<void> {
    std::vector<std::string> none;
    auto sheet = client::showAppPickerSheet(*context, tr, shown, std::move(none), false, std::move(fetch));
    (void)co_await std::move(sheet);
  };
  scope.spawn(ask(&holder.widget(), shown, fetch));
  settle(500ms);
  auto& rows = find<Gtk::Box>("picker-rows");
  // Counts the real children of the rows box. A list that built everything at the start and merely
  // hid the rest would give 2000 here and fail.
  auto built = [&] { return rows.get_children().size(); };
  const std::size_t first = built();
  EXPECT_GT(first, 0u);
  EXPECT_LE(first, 100u) << "only the rows near the view";
  EXPECT_TRUE(visible("picker-row-proc-10000"));
  // The wheel turns over the list's visible part: the middle of the rows box itself lies far
  // below the window.
  Gtk::Widget* list = &rows;
  while (list && !dynamic_cast<Gtk::ScrolledWindow*>(list)) list = list->get_parent();
  ASSERT_NE(list, nullptr);
  // Stops at the first turn that brings more rows, and after 100 turns at the latest, so a list
  // that does not grow fails the check below instead of hanging the test.
  for (int turn = 0; turn < 100 && built() == first; ++turn) {
    real_input::scroll(*list, 5);
    settle(50ms);
  }
  EXPECT_GT(built(), first) << "scrolling down builds the next rows";
  EXPECT_LT(built(), 2000u);

  type("picker-search", "proc-11");
  settle(100ms);
  EXPECT_LE(built(), 100u) << "a key of the filter rebuilds only the first rows";
  EXPECT_TRUE(visible("picker-row-proc-11000"));
  // Asked with exists() and not visible(): the old rows have to leave the tree, since hidden ones
  // would still cost their widgets.
  EXPECT_FALSE(ui_testing::exists(*window, "picker-row-proc-10000"));
  // Closes the sheet, so that the waiting task gets its answer before the scope and the locals of
  // this test go away.
  real_input::click(find("picker-cancel"));
  settle();
}

TEST_F(EngineSettingsView, ALongRuleListBuildsRowsAsTheyScrollIntoViewAndEditsTheLastRule) {
  constexpr int kRules = 300;
  std::vector<client::RoutingRule> rules;
  // The fields are type, value, comment, action and whether the rule is on. Without a comment a
  // row shows its value as title, so each title tells which rule the row stands for.
  for (int i = 0; i < kRules; ++i) rules.push_back({"domain", "site" + std::to_string(i) + ".example", "", "proxy", true});
  async::blockOn(client::RoutingRuleStore::save(prefs, rules));
  auto& page = open(std::make_unique<client::RoutingRulesPage>(tr, shown, engine, prefs));
  // Counts the rows by their numbered names, from 0 up to the first gap. This relies on rows being
  // built in order from the top.
  auto built = [&] {
    int n = 0;
    while (ui_testing::exists(*window, "routing-row-" + std::to_string(n))) ++n;
    return n;
  };
  const int first = built();
  EXPECT_GT(first, 0);
  EXPECT_LE(first, 100) << "only the rows near the view";
  EXPECT_EQ(text("routing-row-title-0"), "site0.example");

  auto& list = find("routing-list");
  const std::string last = std::to_string(kRules - 1);
  // The rows are added bit by bit, so it takes many turns to reach number 299. The limit of 400
  // ends the loop if the list stops growing, and the ASSERT after it reports that.
  for (int turn = 0; turn < 400 && !ui_testing::exists(*window, "routing-row-" + last); ++turn) {
    real_input::scroll(list, 5);
    settle(20ms);
  }
  ASSERT_TRUE(ui_testing::exists(*window, "routing-row-" + last)) << "scrolling reaches every rule";
  EXPECT_EQ(text("routing-row-title-" + last), "site" + last + ".example");

  real_input::click(find<Gtk::Switch>("routing-row-switch-" + last));
  settle();
  EXPECT_FALSE(page.model().rules()[kRules - 1].enabled);
  EXPECT_TRUE(find<Gtk::Bin>("routing-row-" + last).get_child()->get_style_context()->has_class("es-dim"))
      << "a row built late shows its rule switched off";

  real_input::click(find("routing-row-" + last));
  settle();
  ASSERT_EQ(host->openSheets(), 1u);
  EXPECT_EQ(find<Gtk::Entry>("routing-value").get_text(), "site" + last + ".example");
  type("routing-comment", "The last one");
  real_input::click(find("routing-save"));
  settle();
  EXPECT_EQ(host->openSheets(), 0u);
  // Saving must not rebuild the list from its first rows, for then row 299 would no longer exist
  // and the user would be thrown back to the top.
  ASSERT_TRUE(ui_testing::exists(*window, "routing-row-" + last)) << "an edit keeps the list where it was";
  EXPECT_EQ(text("routing-row-title-" + last), "The last one");
  // Loaded from the store again, since a changed title proves only that the page's own model took
  // the edit.
  EXPECT_EQ(async::blockOn(client::RoutingRuleStore::load(prefs)).back().comment, "The last one");
}

TEST_F(EngineSettingsView, ChainProxiesEditorWithTheDetourList) {
  // The tags stand in the preferences before the page opens, as the nodes a chain proxy can be
  // sent through are read from there.
  async::blockOn(prefs.set(client::prefkeys::cachedNodeTags, {"HK-01", "Tokyo-JP-02"}));
  auto& page = open(std::make_unique<client::ChainProxyPage>(tr, shown, engine, prefs));
  EXPECT_TRUE(visible("chain-empty"));
  shot("chain_proxies_empty");
  real_input::click(find("chain-empty-add"));
  settle();
  type("chain-name", "Office");
  type("chain-server", "proxy.example");
  type("chain-port", "3128");
  real_input::click(find("chain-type-http"));
  real_input::click(find("chain-detour-selector"));
  settle();
  ASSERT_EQ(host->openSheets(), 2u);
  shot("chain_proxy_detours");
  real_input::click(find("chain-detour-1"));
  settle();
  EXPECT_EQ(text("chain-detour"), "香港优选");
  shot("chain_proxy_editor");
  real_input::click(find("chain-save"));
  settle();
  EXPECT_EQ(host->openSheets(), 0u);
  EXPECT_EQ(text("chain-row-title-0"), "Office");
  EXPECT_EQ(text("chain-row-type-0"), tr("chain.type_http"));
  EXPECT_EQ(text("chain-row-via-0"), l10n::tr("chain.via", {"香港优选"}));
  auto stored = async::blockOn(client::ChainProxyStore::load(prefs));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].port, 3128);

  // As with the routing rules, the banner needs a running core and a change made while it runs.
  // The proxy stored above came before that, so the switch is what brings the banner up.
  engine.running = true;
  real_input::click(find<Gtk::Switch>("chain-row-switch-0"));
  settle();
  EXPECT_TRUE(visible("chain-banner"));
  shot("chain_proxies_pending");
  real_input::click(find("chain-apply"));
  settle();
  EXPECT_FALSE(visible("chain-banner"));
  EXPECT_EQ(shownToasts.back(), tr("chain.applied"));
  (void)page;
}

// Without a pointer: Tab reaches a stored entry's row, Enter opens its editor, and in the chain
// editor Tab reaches the detour picker, which Enter opens.
TEST_F(EngineSettingsView, AStoredRuleOrChainProxyOpensByKeyboardAndTheDetourPickerIsReached) {
  async::blockOn(prefs.set(client::prefkeys::cachedNodeTags, {"HK-01"}));
  // Focus has to land on the named widget itself, not on something inside it. The limit of 40
  // presses ends the search when Tab only goes round the window without meeting it.
  auto tabTo = [&](const std::string& name) {
    Gtk::Widget& target = find(name);
    for (int i = 0; i < 40; ++i) {
      real_input::pressKey(*window, GDK_KEY_Tab);
      if (window->get_focus() == &target) return true;
    }
    return false;
  };
  for (const std::string prefix : {"routing", "chain"}) {
    // Held as the base type so that one loop body serves both pages. open() then returns a
    // ui::Page, which is enough because everything else is found by name.
    std::unique_ptr<ui::Page> made;
    if (prefix == "routing") made = std::make_unique<client::RoutingRulesPage>(tr, shown, engine, prefs);
    else made = std::make_unique<client::ChainProxyPage>(tr, shown, engine, prefs);
    open(std::move(made));
    real_input::click(find(prefix + "-empty-add"));
    settle();
    if (prefix == "routing") {
      real_input::click(find("routing-type-domain_suffix"));
      type("routing-value", "ads.example");
    } else {
      type("chain-name", "Office");
      type("chain-server", "proxy.example");
      type("chain-port", "3128");
    }
    real_input::click(find(prefix + "-save"));
    settle();
    ASSERT_EQ(host->openSheets(), 0u) << prefix;
    // The click on Save left the focus somewhere in the window. Clearing it makes Tab start from
    // the beginning, so the row is reached from the same place in both rounds.
    window->unset_focus();
    ASSERT_TRUE(tabTo(prefix + "-row-0")) << prefix << ": Tab never reaches the stored entry";
    real_input::pressKey(*window, GDK_KEY_Return);
    settle();
    ASSERT_EQ(host->openSheets(), 1u) << prefix << ": Enter opens no editor";
    if (prefix == "chain") {
      ASSERT_TRUE(tabTo("chain-detour-selector")) << "Tab never reaches the detour picker";
      real_input::pressKey(*window, GDK_KEY_space);
      settle();
      EXPECT_EQ(host->openSheets(), 2u) << "Space opens no detour list";
      // Each Escape closes one layer: this one the detour list, the next one the editor under it,
      // and the last one, with no sheet left, is a Back for the page itself.
      real_input::pressKey(*window, GDK_KEY_Escape);
      settle();
    }
    real_input::pressKey(*window, GDK_KEY_Escape);
    settle();
    EXPECT_EQ(host->openSheets(), 0u) << prefix;
    real_input::pressKey(*window, GDK_KEY_Escape);
    settle();
    navigator->pop();
    settle();
  }
}

TEST_F(EngineSettingsView, DeletingARoutingRuleFromItsEditorEmptiesTheList) {
  auto& page = open(std::make_unique<client::RoutingRulesPage>(tr, shown, engine, prefs));
  addThenDeleteTheOnlyEntry("routing", [&] {
    real_input::click(find("routing-type-domain_suffix"));
    type("routing-value", "ads.example");
  });
  EXPECT_TRUE(page.model().rules().empty());
}

TEST_F(EngineSettingsView, DeletingAChainProxyFromItsEditorEmptiesTheList) {
  auto& page = open(std::make_unique<client::ChainProxyPage>(tr, shown, engine, prefs));
  addThenDeleteTheOnlyEntry("chain", [&] {
    type("chain-name", "Office");
    type("chain-server", "proxy.example");
    type("chain-port", "3128");
  });
  EXPECT_TRUE(page.model().proxies().empty());
  // The store is read as well as the model, because a deletion that stayed in the page would come
  // back when the page is next opened.
  EXPECT_TRUE(async::blockOn(client::ChainProxyStore::load(prefs)).empty());
}

TEST_F(EngineSettingsView, ProxySettingsShowTheAddressCountsAndThePortSheet) {
  async::blockOn(prefs.set(client::prefkeys::allowLan, true));
  async::blockOn(client::RoutingRuleStore::save(prefs, {{"domain", "a", "", "proxy", true}, {"domain", "b", "", "proxy", true}}));
  // One loopback address and one of the local network. With LAN access on the page has to show the
  // second, and after the switch is turned off the first.
  engine.addresses = {{"127.0.0.1", false, true}, {"192.168.1.20", false, false}};
  // Month and day have one digit each, so the expected 2025-03-07 also covers the padding with
  // zeros.
  engine.ruleSetTime = std::chrono::sys_days{std::chrono::year{2025} / 3 / 7};
  engine.running = true;
  auto& page = open(std::make_unique<client::ProxySettingsPage>(tr, shown, "rule", [] {}, engine, prefs));
  EXPECT_EQ(text("proxy-address"), "192.168.1.20:12450");
  EXPECT_TRUE(find<Gtk::Switch>("proxy-allow-lan").get_active());
  EXPECT_EQ(text("proxy-rule-count"), l10n::tr("routing.rule_count", {"2"}));
  EXPECT_FALSE(visible("proxy-chain-count")) << "no count at 0";
  EXPECT_EQ(text("proxy-ruleset-date"), l10n::tr("ruleset.date", {"2025-03-07"}));
  shot("proxy_settings");

  real_input::click(find("proxy-edit-port"));
  settle();
  ASSERT_EQ(host->openSheets(), 1u);
  type("mixed-port-input", "80");
  real_input::click(find("mixed-port-save"));
  settle();
  EXPECT_EQ(shownToasts.back(), tr("settings.mixed_port_invalid"));
  EXPECT_EQ(host->openSheets(), 1u);
  type("mixed-port-input", "30000");
  shot("mixed_port_sheet");
  {
    // The sheet's description wraps at the sheet's width: the sheet grows with it, and its
    // button stays inside the window.
    auto& save = find("mixed-port-save");
    // The button's bottom left corner is translated into window coordinates, so `y` is its lower
    // edge. If that is past the window's height, the button is at least partly out of reach.
    int x = 0, y = 0;
    save.translate_coordinates(*window, 0, save.get_allocated_height(), x, y);
    EXPECT_LE(y, window->get_allocated_height()) << "the save button is cut at the window's edge";
  }
  real_input::click(find("mixed-port-save"));
  settle();
  EXPECT_EQ(host->openSheets(), 0u);
  // Exactly one entry: the refused 80 was stopped in the sheet and did not get as far as the
  // engine.
  EXPECT_EQ(engine.appliedPorts, (std::vector<std::optional<int>>{30000}));
  EXPECT_EQ(shownToasts.back(), l10n::tr("settings.mixed_port_applied", {"30000"}));
  EXPECT_EQ(text("proxy-address"), "192.168.1.20:30000");

  // The port's toast lies over the switch until it goes.
  advance(4s);
  real_input::click(find<Gtk::Switch>("proxy-allow-lan"));
  settle();
  EXPECT_EQ(text("proxy-address"), "127.0.0.1:30000");
  EXPECT_EQ(shownToasts.back(), tr("settings.lan_disabled"));
  ui::Theme::instance().setDark(true);
  shot("proxy_settings_dark");

  // Back from an editor, the counts are read again.
  page.openRoutingRules();
  settle();
  EXPECT_NE(navigator->top(), &page);
  // Changes the stored list behind the covered page's back, from two rules to one. A page that
  // kept the count from its opening would still say 2 after the pop.
  async::blockOn(client::RoutingRuleStore::save(prefs, {{"domain", "a", "", "proxy", true}}));
  navigator->pop();
  settle();
  EXPECT_EQ(navigator->top(), &page);
  EXPECT_EQ(text("proxy-rule-count"), l10n::tr("routing.rule_count", {"1"}));
}

// A description that wraps at the sheet's width makes the sheet taller: its save button lies
// whole inside the window and a press on it saves. Traditional Chinese and Vietnamese take two lines
// at the window's 400 pixels.
class PortSheetInLocale : public EngineSettingsView, public testing::WithParamInterface<const char*> {};

TEST_P(PortSheetInLocale, AWrappedDescriptionGrowsTheSheetAndItsSaveButtonStaysInTheWindow) {
  // Replaces the English that SetUp chose, and does so before the page is built, so that the sheet
  // is laid out with the long text from the start.
  async::blockOn(l10n::setLocale(*l10n::parseLocale(GetParam()), prefs));
  open(std::make_unique<client::ProxySettingsPage>(tr, shown, "rule", [] {}, engine, prefs));
  real_input::click(find("proxy-edit-port"));
  settle();
  ASSERT_EQ(host->openSheets(), 1u);
  // The description has no widget name to look for, so it is recognised by its text in the current
  // language. The line count is then checked before anything else: with a text on one line the
  // rest would pass without testing the growth of the sheet.
  Gtk::Label* description = nullptr;
  for (auto* child : find<Gtk::Box>("mixed-port-sheet").get_children()) {
    auto* label = dynamic_cast<Gtk::Label*>(child);
    if (label && label->get_text() == tr("settings.mixed_port_edit_desc")) description = label;
  }
  ASSERT_TRUE(description);
  ASSERT_GE(description->get_layout()->get_line_count(), 2) << "the fixture needs a description that wraps";
  auto& save = find("mixed-port-save");
  int x = 0, y = 0;
  save.translate_coordinates(*window, 0, save.get_allocated_height(), x, y);
  EXPECT_LE(y, window->get_allocated_height()) << "the save button is cut at the window's edge";
  type("mixed-port-input", "30000");
  real_input::click(save);
  settle();
  EXPECT_EQ(host->openSheets(), 0u);
  EXPECT_EQ(engine.appliedPorts, (std::vector<std::optional<int>>{30000}));
}

INSTANTIATE_TEST_SUITE_P(Locales, PortSheetInLocale, testing::Values("zh-HK", "vi"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // GoogleTest does not accept a hyphen in a test name. std::remove moves
                           // the other characters to the front and erase cuts off the rest, so
                           // "zh-HK" becomes "zhHK" and "vi" stays as it is.
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// The port change is the page's, what it shows on the sheet is the sheet's: dismissed while the
// core moves to the new port, the sheet shows no toast, and the page shows the port it took.
TEST_F(EngineSettingsView, APortSheetDismissedWhileTheCoreMovesShowsNothingButThePageTakesThePort) {
  engine.running = true;
  // Two seconds leave time to dismiss the sheet in between: Save is followed by 150 ms, Escape by
  // another 450 ms, and the last settle brings the total to about 2.65 s, after the move has
  // ended.
  engine.applyTakes = 2s;
  open(std::make_unique<client::ProxySettingsPage>(tr, shown, "rule", [] {}, engine, prefs));
  real_input::click(find("proxy-edit-port"));
  settle();
  ASSERT_EQ(host->openSheets(), 1u);
  type("mixed-port-input", "30000");
  real_input::click(find("mixed-port-save"));
  settle(100ms);
  ASSERT_EQ(engine.appliedPorts, (std::vector<std::optional<int>>{30000}));
  // Cleared while the port is still being applied, so that anything found in the list later was
  // shown after the sheet was dismissed or while it was closing.
  shownToasts.clear();
  real_input::pressKey(*window, GDK_KEY_Escape);
  settle();
  EXPECT_EQ(host->openSheets(), 0u);
  settle(2s);
  EXPECT_TRUE(shownToasts.empty());
  EXPECT_EQ(text("proxy-address"), "127.0.0.1:30000");
  // Still a single entry: dismissing the sheet neither called the change off nor made the page ask
  // for it a second time.
  EXPECT_EQ(engine.appliedPorts, (std::vector<std::optional<int>>{30000}));
}

TEST_F(EngineSettingsView, ProxySettingsWithoutACoreShowNotRunning) {
  open(std::make_unique<client::ProxySettingsPage>(tr, shown, std::nullopt, [] {}, engine, prefs));
  EXPECT_TRUE(visible("proxy-not-running"));
  EXPECT_FALSE(visible("proxy-address"));
  // Makes the update long enough for the busy mark to be seen after 350 ms. The picture and the
  // last settle then pass the two seconds, after which the mark has to be gone.
  engine.ruleSetTakes = 2s;
  real_input::click(find("proxy-ruleset"));
  settle(300ms);
  EXPECT_TRUE(visible("proxy-ruleset-busy"));
  shot("proxy_settings_not_running");
  settle(2s);
  EXPECT_FALSE(visible("proxy-ruleset-busy"));
  EXPECT_EQ(shownToasts.back(), tr("ruleset.up_to_date"));
}

TEST_F(EngineSettingsView, TheRoutingModeCardSwitchesAndLeadsToTheAdvancedPage) {
  std::vector<std::string> pushed;
  client::RoutingModeCard card(tr, shown, [&](std::unique_ptr<ui::Page> page) {
    // The name is taken before the page is moved into the navigator, because the pointer is empty
    // afterwards.
    pushed.push_back(page->name());
    navigator->push(std::move(page));
  }, engine, prefs);
  open(std::make_unique<Holder>(card));
  // The card stands here without the settings page around it, so the test loads the stored mode
  // itself and waits for it before it looks at the picker.
  async::blockOn(card.loadClashMode());
  settle();
  EXPECT_EQ(card.picker().selectedIndex(), 0);
  shot("routing_mode_card");
  {
    // The middle of the second segment: the inset, one whole segment and half of the next, times
    // the theme's scale. With an inset of 3 and segments of 76 this is 3 + 114 = 117 before
    // scaling.
    const double x = (client::ModePickerRules::inset + 1.5 * client::ModePickerRules::segmentWidth) * ui::Theme::instance().scale();
    real_input::click(card.picker(), {x, card.picker().get_allocated_height() / 2.0});
  }
  settle();
  // With no core running the choice still has to take hold everywhere: in the card's model, in the
  // preferences for the next start, and in the picker's selection.
  EXPECT_EQ(card.modes().mode(), "global");
  EXPECT_EQ(prefs.find(client::prefkeys::clashMode), "global");
  EXPECT_EQ(card.picker().selectedIndex(), 1);
  real_input::click(find("routing-mode-advanced"));
  settle();
  EXPECT_EQ(pushed, std::vector<std::string>{"proxy-settings"});
}

// Nothing to log out of here.
class NoSession : public client::SettingsSession {
 public:
  // The settings page demands a session to be built at all. Each step here finishes at once and
  // touches nothing.
  async::Task<void> clearSystemProxy() override { co_return; }
  async::Task<void> stopCore() override { co_return; }
  async::Task<void> supportReset() override { co_return; }
  async::Task<void> logout() override { co_return; }
};

// The settings tab alone on a page, as the dashboard holds it, with the theme and scale it is
// handed (they outlive the tab).
class SettingsOnly : public ui::Page {
 public:
  explicit SettingsOnly(prefs::Store& prefs) : ui::Page("settings-only"), theme(prefs), scale(prefs) {}
  // The tab is filled in after construction, so it must be set before the page is pushed, when the
  // navigator asks for the widget.
  Gtk::Widget& widget() override { return tab->widget(); }
  client::ThemePrefs theme;
  client::UiScale scale;
  // Declared last so that it is destroyed first, while the theme and scale it was handed still
  // exist. Moving it above them would break that.
  std::unique_ptr<client::SettingsPage> tab;
};

TEST_F(EngineSettingsView, TheSettingsPageHoldsTheCardAndReadsTheStoredMode) {
  // The settings page reads the build's switches through the panel client.
  client::PanelClient panelClient{prefs};
  // Stored before the page exists, and with a value other than the first segment, so that a picker
  // which merely stayed at its default would be noticed.
  async::blockOn(prefs.setString("clash_mode", "global"));
  client::SettingsRoutes routes{tr, client::Toasts(toastCenter), {}};
  auto only = std::make_unique<SettingsOnly>(prefs);
  // The tab is made in a second step because it takes the theme and scale of the page that will
  // hold it. They keep their address when `only` is moved, since just the pointer changes hands.
  only->tab = std::make_unique<client::SettingsPage>(panelClient, std::move(routes), engine, prefs,
                                                     std::make_unique<NoSession>(), only->theme, only->scale,
                                                     client::DesktopChannels{}, updates);
  auto& page = open(std::move(only));
  settle();
  auto& picker = find<client::ModePicker>("routing-mode-picker");
  EXPECT_EQ(picker.selectedIndex(), 1) << "no core: the stored choice, read when the page opened";
  EXPECT_TRUE(visible("routing-mode-card"));
  (void)page;
}

// The session running out while an editor sheet is open: the replace-all that brings the
// sign-in closes the sheet with the page, and its Save, pressed in the slide-out or later,
// writes nothing and reaches no freed model.
struct ExpiryCase {
  const char* name;
  // Builds the page under test from the fixture's parts. A function is needed because the cases
  // are created before any fixture exists.
  std::function<std::unique_ptr<ui::Page>(FakeSettingsEngine&, prefs::Store&, client::Toasts)> page;
  const char* openEditor;
  // Takes the base fixture, as the class that runs the cases is declared further down. The fillers
  // cast to that class, which holds because only its tests use these cases.
  std::function<void(EngineSettingsView&)> fill;
  const char* save;
};

class EditorAtExpiry : public EngineSettingsView, public testing::WithParamInterface<ExpiryCase> {
 public:
  // Public ways to the fixture's protected helpers: the fillers are free lambdas and could not
  // call them otherwise.
  void fillIn(const std::string& entry, const std::string& text) { type(entry, text); }
  void tap(const std::string& name) { real_input::click(find(name)); }
  // A press where the Save button still shows while its sheet slides away; a sheet already off
  // screen takes none.
  void pressSaveIfShown(const std::string& name) {
    Gtk::Widget* save = ui::findWidgetOrNull(*window, name);
    if (!save) return;
    try {
      real_input::click(*save, {}, real_input::Reach::asItIs);
    } catch (const std::runtime_error&) {
    }
  }
};

TEST_P(EditorAtExpiry, SaveAfterTheSessionEndedWritesNothing) {
  const ExpiryCase& c = GetParam();
  engine.running = true;
  open(c.page(engine, prefs, shown));
  real_input::click(find(c.openEditor));
  settle();
  ASSERT_EQ(host->openSheets(), 1u);
  // Valid input, so that a Save which still worked would write a rule, store a proxy or move the
  // port. With the field empty the test would pass for the wrong reason.
  c.fill(*this);

  navigator->replaceAll(std::make_unique<Below>());
  EXPECT_EQ(host->openSheets(), 0u) << "a replace-all closes every sheet first";
  // Pressed without a settle() in between, while the sheet may still be sliding out. This and the
  // later press catch different moments: a closing sheet that still answers, and one that outlived
  // its page.
  pressSaveIfShown(c.save);
  settle();
  // By now the page is gone; a sheet that outlived it would reach freed memory here.
  pressSaveIfShown(c.save);
  settle();
  EXPECT_FALSE(ui_testing::exists(*window, c.save));
  // All the stores and both engine records are checked whichever editor was open. The preferences
  // were fresh, so anything found here was written by the late Save.
  EXPECT_TRUE(async::blockOn(client::RoutingRuleStore::load(prefs)).empty());
  EXPECT_TRUE(async::blockOn(client::ChainProxyStore::load(prefs)).empty());
  EXPECT_TRUE(engine.appliedPorts.empty());
  EXPECT_TRUE(engine.restarts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Editors, EditorAtExpiry,
    testing::Values(
        ExpiryCase{"RoutingRule",
                   [](FakeSettingsEngine& e, prefs::Store& p, client::Toasts shown) -> std::unique_ptr<ui::Page> {
                     return std::make_unique<client::RoutingRulesPage>(tr, shown, e, p);
                   },
                   "routing-empty-add",
                   [](EngineSettingsView& v) {
                     auto& t = static_cast<EditorAtExpiry&>(v);
                     t.tap("routing-type-domain_suffix");
                     t.fillIn("routing-value", "ads.example");
                   },
                   "routing-save"},
        ExpiryCase{"ChainProxy",
                   [](FakeSettingsEngine& e, prefs::Store& p, client::Toasts shown) -> std::unique_ptr<ui::Page> {
                     return std::make_unique<client::ChainProxyPage>(tr, shown, e, p);
                   },
                   "chain-empty-add",
                   [](EngineSettingsView& v) {
                     auto& t = static_cast<EditorAtExpiry&>(v);
                     t.fillIn("chain-name", "Office");
                     t.fillIn("chain-server", "proxy.example");
                     t.fillIn("chain-port", "3128");
                   },
                   "chain-save"},
        ExpiryCase{"MixedPort",
                   [](FakeSettingsEngine& e, prefs::Store& p, client::Toasts shown) -> std::unique_ptr<ui::Page> {
                     return std::make_unique<client::ProxySettingsPage>(tr, shown, "rule", [] {}, e, p);
                   },
                   "proxy-edit-port",
                   [](EngineSettingsView& v) { static_cast<EditorAtExpiry&>(v).fillIn("mixed-port-input", "30000"); },
                   "mixed-port-save"}),
    [](const testing::TestParamInfo<ExpiryCase>& info) { return std::string(info.param.name); });

}  // namespace

// Whether the screen shows a frame round the widget: its outermost pixels differ from those a
// few pixels in, halfway down each side.
static bool framed(Gtk::Widget& widget) {
  // Holds the picture for the whole function, as the pixel pointers below reach into its memory.
  const real_input::Picture shown = real_input::screenPicture(widget);
  GdkPixbuf* picture = shown.get();
  const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture), channels = gdk_pixbuf_get_n_channels(picture);
  const guchar* pixels = gdk_pixbuf_read_pixels(picture);
  // Adds up the differences of red, green and blue and asks for more than 12, so slight shading
  // does not count: 4 in each channel is exactly 12 and passes as equal. Rows are found through
  // the stride, since a row can be padded beyond its pixels.
  auto differ = [&](int x1, int y1, int x2, int y2) {
    const guchar* p = pixels + y1 * stride + x1 * channels;
    const guchar* q = pixels + y2 * stride + x2 * channels;
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 12;
  };
  // Each side compares its edge pixel with the one three further in, and one differing side is
  // enough. The picture has to be at least four pixels wide and high for these positions to lie
  // inside it.
  return differ(0, height / 2, 3, height / 2) || differ(width - 1, height / 2, width - 4, height / 2) ||
         differ(width / 2, 0, width / 2, 3) || differ(width / 2, height - 1, width / 2, height - 4);
}

// On the dark scheme an icon button is its icon on the page, under the pointer too: no box of
// the toolkit's own theme round it.
TEST_F(EngineSettingsView, DarkIconButtonsShowNoToolkitBoxUnderThePointer) {
  ui::Theme::instance().setDark(true);
  open(std::make_unique<client::ProxySettingsPage>(tr, shown, "rule", [] {}, engine, prefs));
  for (const char* name : {"page-back", "proxy-edit-port"}) {
    auto& button = find(name);
    real_input::hover(button);
    // Gives the hover style time to be drawn; a picture taken at once could still show the button
    // at rest. The pointer then leaves, so the next button is judged by itself.
    settle(100ms);
    EXPECT_FALSE(framed(button)) << name << " under the pointer";
    real_input::leave(button);
  }
}

// A switch of language reaches every text of these pages and sheets while they are open, the
// counts, the port in the hint and the rows' texts rebuilt with their numbers and data.
struct LanguageCase {
  std::string name;
  enum class Page { proxySettings, routingRules, chainProxies } page;
  // Decides which screens can be reached: with an entry there is a row 0 to press, without one the
  // empty state and its add button.
  bool stored;  // an entry in the list
  std::vector<std::string> presses;  // from the page to the screen under test
};

class LanguageSwitch : public EngineSettingsView, public testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageSwitch, LeavesNoTextInTheOldLanguage) {
  const LanguageCase& c = GetParam();
  async::blockOn(prefs.set(client::prefkeys::cachedNodeTags, {"HK-01", "Tokyo-JP-02"}));
  if (c.stored) {
    // A process rule and not a domain, because the editor offers the picker button for it, which
    // the process picker case presses next. Both lists are filled whichever page is opened, so the
    // proxy settings have counts to show too.
    async::blockOn(client::RoutingRuleStore::save(prefs, {{"process_name", "steam", "", "direct", true}}));
    client::ChainProxy office;
    office.name = "Office";
    office.server = "proxy.example";
    office.port = 3128;
    async::blockOn(client::ChainProxyStore::save(prefs, {office}));
  }
  // A running core and a dated rule set bring the address and the date onto the proxy settings
  // page, so that their texts are covered as well.
  engine.running = true;
  engine.ruleSetTime = std::chrono::sys_days{std::chrono::year{2025} / 3 / 7};
  switch (c.page) {
    case LanguageCase::Page::proxySettings:
      open(std::make_unique<client::ProxySettingsPage>(tr, shown, "rule", [] {}, engine, prefs));
      break;
    case LanguageCase::Page::routingRules: {
      auto& page = open(std::make_unique<client::RoutingRulesPage>(tr, shown, engine, prefs));
      page.setPickerFetch([] {
        return [](std::vector<client::PickableEntry> e) -> async::Task<std::vector<client::PickableEntry>> {
          co_return e;
        }({{"steam", "steam", std::nullopt}, {"bash", "bash", std::nullopt}});
      });
      break;
    }
    case LanguageCase::Page::chainProxies:
      open(std::make_unique<client::ChainProxyPage>(tr, shown, engine, prefs));
      break;
  }
  for (const auto& name : c.presses) {
    real_input::click(find(name));
    settle();
  }
  // The helper gets the wait as a function so that it can let the window settle. What it returns
  // is matched against an empty list, which makes a failure print the very texts that were left.
  EXPECT_THAT(ui_testing::textsLeftByRoundTrip(*window, [&] { settle(100ms); }), testing::IsEmpty());
}

// The presses of each case must fit its stored flag: the routing editor and the picker start from
// row 0 and need an entry, while the chain editor and the detour list start from the empty state's
// button and need none.
INSTANTIATE_TEST_SUITE_P(
    EngineSettingsView, LanguageSwitch,
    testing::Values(LanguageCase{"proxy_settings", LanguageCase::Page::proxySettings, true, {}},
                    LanguageCase{"mixed_port_sheet", LanguageCase::Page::proxySettings, true, {"proxy-edit-port"}},
                    LanguageCase{"routing_rules", LanguageCase::Page::routingRules, true, {}},
                    LanguageCase{"routing_rules_empty", LanguageCase::Page::routingRules, false, {}},
                    LanguageCase{"routing_rule_editor", LanguageCase::Page::routingRules, true, {"routing-row-0"}},
                    LanguageCase{"process_picker", LanguageCase::Page::routingRules, true, {"routing-row-0", "routing-pick"}},
                    LanguageCase{"chain_proxies", LanguageCase::Page::chainProxies, true, {}},
                    LanguageCase{"chain_proxies_empty", LanguageCase::Page::chainProxies, false, {}},
                    LanguageCase{"chain_proxy_editor", LanguageCase::Page::chainProxies, false, {"chain-empty-add"}},
                    LanguageCase{"detour_list", LanguageCase::Page::chainProxies, false,
                                 {"chain-empty-add", "chain-detour-selector"}}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return info.param.name; });

}  // namespace engine_settings_view_test
