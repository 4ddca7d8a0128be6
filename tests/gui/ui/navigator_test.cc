/*
 * Pushes, pops and replaces pages on a navigator in a test window, and checks which page shows,
 * when each one is destroyed and whether work spawned on its scope still runs. Pages report
 * through counters or a global order list, which can still be read once the page is gone. Depth
 * and top change at once, but destruction may come later, so tests pump the main loop until a
 * counter moves. Stopped work is proved by moving the clock past its wait. The last two tests
 * cover typing into an entry and widget lookup by name.
 */
#include <deque>
#include <memory>
#include <string>

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include "platform/async/time.h"
#include "platform/ui/overlay_host.h"
#include "window_fixture.h"

namespace navigator_test {

using namespace std::chrono_literals;

namespace {

struct Counters {
  int destroyed = 0;
  int shown = 0;
};

class TestPage : public ui::Page {
 public:
  TestPage(const std::string& name, Counters& counters) : ui::Page(name), _counters(counters) {
    // The page's name is also its widget's name, so a test can search the window for "detail" to
    // learn whether that page is still in it.
    _label.set_name(name);
    _label.set_text(name);
  }
  ~TestPage() override { ++_counters.destroyed; }
  Gtk::Widget& widget() override { return _label; }

 protected:
  void onShown() override { ++_counters.shown; }

 private:
  Counters& _counters;
  Gtk::Label _label;
};

// Sets the flag 1000ms after it starts, unless its scope stops first. It writes through a raw
// pointer, so the flag must outlive the scope that runs this.
async::Task<void> sleepThenMark(bool* ran) {
  co_await async::sleep(1000ms);
  *ran = true;
}

// The pages count into counters that outlive them: pages still on the navigator go only with it,
// in the fixture's tear-down.
class NavigatorLifecycle : public WindowFixture {
 protected:
  Counters& counters() { return _counters.emplace_back(); }

 private:
  // A deque, because emplace_back leaves references to its existing elements valid. Pages and
  // tests hold such references while more counters are added; a vector could move the elements.
  std::deque<Counters> _counters;
};

TEST_F(NavigatorLifecycle, PopDestroysThePageAndStopsItsScope) {
  Counters& home = counters();
  Counters& detail = counters();
  navigator->push(std::make_unique<TestPage>("home", home));
  auto page = std::make_unique<TestPage>("detail", detail);
  bool ran = false;
  page->scope().spawn(sleepThenMark(&ran), "detail wait");
  // Taken before the move, which leaves `page` null.
  ui::Page* raw = page.get();
  navigator->push(std::move(page));
  showWindow();
  EXPECT_EQ(navigator->top(), raw);
  EXPECT_EQ(navigator->widget().get_visible_child_name(), "detail");

  EXPECT_TRUE(navigator->pop());
  EXPECT_EQ(navigator->depth(), 1u);
  EXPECT_EQ(navigator->widget().get_visible_child_name(), "home");
  // Shown twice: once when first pushed, and again when the pop uncovers it.
  EXPECT_EQ(home.shown, 2);
  ASSERT_TRUE(async::pumpUntil([&] { return detail.destroyed == 1; }));
  EXPECT_FALSE(ui_testing::exists(*window, "detail"));

  // What the page was waiting for comes due after it has gone: nothing of it runs.
  advance(2000ms);
  // The wait was 1000ms and the clock has moved 2000ms, so a coroutine still alive would have set
  // the flag.
  EXPECT_FALSE(ran);
  EXPECT_EQ(home.destroyed, 0);
}

TEST_F(NavigatorLifecycle, TheLastPageStays) {
  Counters& c = counters();
  navigator->push(std::make_unique<TestPage>("only", c));
  EXPECT_FALSE(navigator->pop());
  // Gives a deferred destruction the chance to happen, so that the zero below means something.
  ui_testing::pumpPending();
  EXPECT_EQ(c.destroyed, 0);
  EXPECT_EQ(navigator->depth(), 1u);
}

TEST_F(NavigatorLifecycle, ReplaceAndReplaceAllDestroyWhatLeaves) {
  Counters& a = counters();
  Counters& b = counters();
  Counters& c = counters();
  Counters& d = counters();
  navigator->push(std::make_unique<TestPage>("a", a));
  navigator->push(std::make_unique<TestPage>("b", b));
  // The stack goes from a, b to a, c: only the top page changes, so the depth stays 2 and b alone
  // is destroyed. The replaceAll below then leaves just d, and both a and c go.
  navigator->replace(std::make_unique<TestPage>("c", c));
  showWindow();
  EXPECT_EQ(navigator->depth(), 2u);
  EXPECT_EQ(navigator->top()->name(), "c");
  ASSERT_TRUE(async::pumpUntil([&] { return b.destroyed == 1; }));
  EXPECT_EQ(a.destroyed, 0);

  navigator->replaceAll(std::make_unique<TestPage>("d", d));
  ASSERT_TRUE(async::pumpUntil([&] { return a.destroyed == 1 && c.destroyed == 1; }));
  EXPECT_EQ(navigator->depth(), 1u);
  EXPECT_EQ(navigator->widget().get_visible_child_name(), "d");
  EXPECT_EQ(d.destroyed, 0);
}

// A page that closes itself from its own button handler: the handler must finish on a live
// page, and the page still goes.
class SelfClosingPage : public ui::Page {
 public:
  SelfClosingPage(Counters& c) : ui::Page("self"), _c(c) {
    _button.set_name("self-close");
    _button.signal_clicked().connect([this] {
      navigator()->pop();
      _afterPop = true;  // still our own field: the page must be alive here
    });
  }
  ~SelfClosingPage() override {
    // The destructor is where an early destruction would show: had pop() destroyed the page on the
    // spot, the flag would still be false here.
    EXPECT_TRUE(_afterPop);
    ++_c.destroyed;
  }
  Gtk::Widget& widget() override { return _button; }

 private:
  Counters& _c;
  Gtk::Button _button;
  bool _afterPop = false;
};

TEST_F(NavigatorLifecycle, APageMayCloseItselfFromItsOwnHandler) {
  Counters& home = counters();
  Counters& self = counters();
  navigator->push(std::make_unique<TestPage>("home", home));
  navigator->push(std::make_unique<SelfClosingPage>(self));
  showWindow();
  real_input::click(ui_testing::find(*window, "self-close"));
  ASSERT_TRUE(async::pumpUntil([&] { return self.destroyed == 1; }));
  EXPECT_EQ(navigator->top()->name(), "home");
}

// ---- work ends with its screen ----

std::vector<std::string> g_goneOrder;

// A sheet that never closes itself, so whoever awaits it can only hear of a dismissal. Its own
// scope runs a wait that must not outlast it.
class MarkingSheet : public ui::Sheet<int> {
 public:
  explicit MarkingSheet(bool* ran) : ui::Sheet<int>("marking") {
    _box.set_size_request(-1, 120);
    _box.show_all();
    scope().spawn(sleepThenMark(ran), "sheet wait");
  }
  ~MarkingSheet() override { g_goneOrder.push_back("sheet"); }
  Gtk::Widget& widget() override { return _box; }

 private:
  Gtk::Box _box;
};

// A page with a view-model whose scope it owns, and a sheet of its own over it.
class OwningPage : public ui::Page {
 public:
  explicit OwningPage(bool* modelRan) : ui::Page("owning") {
    // Ties modelScope to the page, so that it stops when the page leaves, together with the page's
    // own scope.
    own(modelScope);
    modelScope.spawn(sleepThenMark(modelRan), "model wait");
    _label.set_name("owning");
  }
  ~OwningPage() override { g_goneOrder.push_back("page"); }
  Gtk::Widget& widget() override { return _label; }
  async::Scope modelScope;

 private:
  Gtk::Label _label;
};

// Sets `answered` only if the sheet ends while the scope running this coroutine is still live. If
// that scope stops first, the co_await never resumes and the flag stays false.
async::Task<void> showMarkingSheet(ui::OverlayHost* host, bool* ran, bool* answered) {
  std::optional<int> result = co_await host->showSheet(std::make_unique<MarkingSheet>(ran));
  (void)result;
  *answered = true;
}

enum class Leave { Pop, Replace, ReplaceAll };

class LeavingPage : public NavigatorLifecycle, public testing::WithParamInterface<Leave> {};

TEST_P(LeavingPage, StopsItsModelsAndSheetsAtOnceAndTheSheetsGoFirst) {
  // The list is global and other tests' sheets write to it too; leftovers would upset the count of
  // two and the order checked below.
  g_goneOrder.clear();
  Counters& home = counters();
  navigator->push(std::make_unique<TestPage>("home", home));
  bool modelRan = false, sheetRan = false, answered = false;
  auto page = std::make_unique<OwningPage>(&modelRan);
  OwningPage* raw = page.get();
  navigator->push(std::move(page));
  showWindow();
  // Run on the page's own scope, so the opener stops with the page and never hears of its sheet's
  // end.
  raw->scope().spawn(showMarkingSheet(host.get(), &sheetRan, &answered), "open sheet");
  // Far enough for the sheet to be open, yet well short of the 1000ms waits of model and sheet.
  advance(300ms);
  ASSERT_EQ(host->openSheets(), 1u);

  Counters& next = counters();
  switch (GetParam()) {
    case Leave::Pop: navigator->pop(); break;
    case Leave::Replace: navigator->replace(std::make_unique<TestPage>("next", next)); break;
    case Leave::ReplaceAll: navigator->replaceAll(std::make_unique<TestPage>("next", next)); break;
  }
  // At once, while the page is still there sliding out.
  EXPECT_EQ(host->openSheets(), 0u);
  // `raw` can be read here because the loop has not been pumped since the page left. Once the page
  // is destroyed, the pointer dangles.
  EXPECT_TRUE(raw->scope().stopped());
  EXPECT_TRUE(raw->modelScope.stopped());
  clock->advance(2000ms);
  ui_testing::pumpPending();
  EXPECT_FALSE(modelRan);
  EXPECT_FALSE(sheetRan);
  EXPECT_FALSE(answered) << "the page's own coroutine stopped with it";
  ASSERT_TRUE(async::pumpUntil([] { return g_goneOrder.size() == 2; }));
  // The sheet must go before the page it was opened from.
  EXPECT_EQ(g_goneOrder, (std::vector<std::string>{"sheet", "page"}));
}

std::string leaveName(const testing::TestParamInfo<Leave>& info) {
  const char* names[] = {"Pop", "Replace", "ReplaceAll"};
  // Indexed by the enumerator's value, so the names must keep the order of Leave. A new enumerator
  // needs an entry here as well as in the Values list below.
  return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EachWay, LeavingPage, testing::Values(Leave::Pop, Leave::Replace, Leave::ReplaceAll),
                         leaveName);

// A replace-all closes the sheets of every page, the ones beneath the top included.
TEST_F(NavigatorLifecycle, AReplaceAllDismissesEverySheetFirst) {
  Counters& home = counters();
  navigator->push(std::make_unique<TestPage>("home", home));
  showWindow();
  bool ran = false, answered = false;
  // Belongs to no page, so the opener survives the replacement and does get its answer, unlike in
  // LeavingPage. Declared after the flags, it is destroyed before them.
  async::Scope outside;
  outside.spawn(showMarkingSheet(host.get(), &ran, &answered), "sheet of the home page");
  advance(300ms);
  ASSERT_EQ(host->openSheets(), 1u);
  Counters& next = counters();
  navigator->push(std::make_unique<TestPage>("next", next));
  navigator->replaceAll(std::make_unique<TestPage>("after", counters()));
  EXPECT_EQ(host->openSheets(), 0u);
  EXPECT_TRUE(async::pumpUntil([&] { return answered; })) << "the opener hears of the dismissal";
  clock->advance(2000ms);
  ui_testing::pumpPending();
  EXPECT_FALSE(ran);
}

// A dismissed sheet's work stops at the dismissal, not once it has slid out.
TEST_F(NavigatorLifecycle, ADismissedSheetStopsItsWorkAtTheDismissal) {
  navigator->push(std::make_unique<TestPage>("home", counters()));
  showWindow();
  bool ran = false, answered = false;
  navigator->top()->scope().spawn(showMarkingSheet(host.get(), &ran, &answered), "open sheet");
  // Leaves 100ms of the sheet's 1000ms wait. The 150ms after the dismissal bring the total to
  // 1050ms, so the wait comes due during the slide out.
  advance(900ms);
  ASSERT_FALSE(ran);
  ASSERT_TRUE(host->dismissTopSheet());
  // Its wait ends while it slides out.
  clock->advance(150ms);
  ui_testing::pumpPending();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(async::pumpUntil([&] { return answered; }));
}

TEST_F(NavigatorLifecycle, TypedTextLandsAtTheCursor) {
  class EntryPage : public ui::Page {
   public:
    EntryPage() : ui::Page("form") { entry.set_name("email"); }
    Gtk::Widget& widget() override { return entry; }
    Gtk::Entry entry;
  };
  navigator->push(std::make_unique<EntryPage>());
  showWindow();
  auto& entry = ui_testing::find<Gtk::Entry>(*window, "email");
  int changes = 0;
  // Declared after `changes`, so the handler is disconnected before the counter it refers to goes;
  // the entry itself lives on with the navigator.
  ui::ScopedConnection c(entry.signal_changed().connect([&] { ++changes; }));
  real_input::typeText(entry, "user@");
  real_input::typeText(entry, "example.test");
  EXPECT_EQ(entry.get_text(), "user@example.test");
  // 5 keys for "user@" and 12 for "example.test". The second call must add to the first text, not
  // replace it.
  EXPECT_EQ(changes, 17) << "one change for each key typed";
}

TEST(WidgetLookup, AMissingWidgetThrowsWithItsName) {
  Gtk::Label label;
  label.set_name("present");
  // The search includes the widget it starts from, here the label itself.
  EXPECT_NO_THROW(ui::findWidget<Gtk::Label>(label, "present"));
  try {
    ui::findWidget(label, "absent-one");
    FAIL() << "no throw";
  } catch (const ui::WidgetNotFound& e) {
    EXPECT_EQ(e.name, "absent-one");
    EXPECT_NE(std::string(e.what()).find("absent-one"), std::string::npos);
  }
  // A widget with the right name but another type counts as not found.
  EXPECT_THROW(ui::findWidget<Gtk::Button>(label, "present"), ui::WidgetNotFound);
}

}  // namespace

}  // namespace navigator_test
