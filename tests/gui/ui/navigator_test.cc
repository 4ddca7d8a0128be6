#include <deque>
#include <memory>
#include <string>

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include "platform/async/time.h"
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
  std::deque<Counters> _counters;
};

TEST_F(NavigatorLifecycle, PopDestroysThePageAndStopsItsScope) {
  Counters& home = counters();
  Counters& detail = counters();
  navigator->push(std::make_unique<TestPage>("home", home));
  auto page = std::make_unique<TestPage>("detail", detail);
  bool ran = false;
  page->scope().spawn(sleepThenMark(&ran), "detail wait");
  ui::Page* raw = page.get();
  navigator->push(std::move(page));
  showWindow();
  EXPECT_EQ(navigator->top(), raw);
  EXPECT_EQ(navigator->widget().get_visible_child_name(), "detail");

  EXPECT_TRUE(navigator->pop());
  EXPECT_EQ(navigator->depth(), 1u);
  EXPECT_EQ(navigator->widget().get_visible_child_name(), "home");
  EXPECT_EQ(home.shown, 2);
  ASSERT_TRUE(ui_testing::pumpUntil([&] { return detail.destroyed == 1; }));
  EXPECT_FALSE(ui_testing::exists(*window, "detail"));

  // What the page was waiting for comes due after it has gone: nothing of it runs.
  advance(2000ms);
  EXPECT_FALSE(ran);
  EXPECT_EQ(home.destroyed, 0);
}

TEST_F(NavigatorLifecycle, TheLastPageStays) {
  Counters& c = counters();
  navigator->push(std::make_unique<TestPage>("only", c));
  EXPECT_FALSE(navigator->pop());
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
  navigator->replace(std::make_unique<TestPage>("c", c));
  showWindow();
  EXPECT_EQ(navigator->depth(), 2u);
  EXPECT_EQ(navigator->top()->name(), "c");
  ASSERT_TRUE(ui_testing::pumpUntil([&] { return b.destroyed == 1; }));
  EXPECT_EQ(a.destroyed, 0);

  navigator->replaceAll(std::make_unique<TestPage>("d", d));
  ASSERT_TRUE(ui_testing::pumpUntil([&] { return a.destroyed == 1 && c.destroyed == 1; }));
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
  ui_testing::click(ui_testing::find(*window, "self-close"));
  ASSERT_TRUE(ui_testing::pumpUntil([&] { return self.destroyed == 1; }));
  EXPECT_EQ(navigator->top()->name(), "home");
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
  ui::ScopedConnection c(entry.signal_changed().connect([&] { ++changes; }));
  ui_testing::typeText(entry, "user@");
  ui_testing::typeText(entry, "example.test");
  EXPECT_EQ(entry.get_text(), "user@example.test");
  EXPECT_EQ(changes, 17) << "one change for each key typed";
}

TEST(WidgetLookup, AMissingWidgetThrowsWithItsName) {
  Gtk::Label label;
  label.set_name("present");
  EXPECT_NO_THROW(ui::findWidget<Gtk::Label>(label, "present"));
  try {
    ui::findWidget(label, "absent-one");
    FAIL() << "no throw";
  } catch (const ui::WidgetNotFound& e) {
    EXPECT_EQ(e.name, "absent-one");
    EXPECT_NE(std::string(e.what()).find("absent-one"), std::string::npos);
  }
  EXPECT_THROW(ui::findWidget<Gtk::Button>(label, "present"), ui::WidgetNotFound);
}

}  // namespace

}  // namespace navigator_test
