#include <gtest/gtest.h>

#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include "auth_window.h"
#include "client/components/key_control.h"
#include "client/screens/dash/dashboard_screen.h"

namespace dashboard_test {

using namespace std::chrono_literals;

namespace {

using auth_gui::AuthWindow;

struct Counts {
  int pauses = 0, refreshes = 0, resumes = 0, clashReloads = 0, homesGone = 0;
};

// Keeps a reference to the fixture's Counts, which must outlive the page because the destructor
// writes to it too. That holds because the base TearDown drops the navigator and its pages while
// the fixture still exists.
class FakeHome : public client::DashboardTab, public client::HomePageHooks {
 public:
  FakeHome(Counts& counts, std::function<void()> goPurchase) : counts(counts), goPurchase(std::move(goPurchase)) {
    label.set_name("fake-home");
    label.show();
  }
  ~FakeHome() override { ++counts.homesGone; }
  Gtk::Widget& widget() override { return label; }
  void pauseNoticeTimer() override { ++counts.pauses; }
  void refresh() override { ++counts.refreshes; }
  void resumeCarousel() override { ++counts.resumes; }

  Counts& counts;
  // The callback the dashboard passes in; calling it from a test acts as the home page asking for
  // the plans.
  std::function<void()> goPurchase;
  Gtk::Label label;
};

class FakeSettings : public client::DashboardTab, public client::SettingsPageHooks {
 public:
  explicit FakeSettings(Counts& counts) : counts(counts) { label.show(); }
  Gtk::Widget& widget() override { return label; }
  void loadClashMode() override { ++counts.clashReloads; }
  Counts& counts;
  Gtk::Label label;
};

class Dashboard : public AuthWindow {
 protected:
  // Ownership of the home page goes to the dashboard. The raw pointer in home is kept only to
  // reach goPurchase, and must not be used once the dashboard is gone.
  void open() {
    client::DashboardPages pages;
    pages.home = [this](std::function<void()> goPurchase) {
      auto page = std::make_unique<FakeHome>(counts, std::move(goPurchase));
      home = page.get();
      return page;
    };
    pages.settings = [this](client::PageMaker) { return std::make_unique<FakeSettings>(counts); };
    navigator->push(std::make_unique<client::DashboardScreen>(auth_gui::tr, pages));
    showWindow();
  }
  std::string shownPage() { return find<Gtk::Stack>("dashboard-pages").get_visible_child_name(); }
  // Tabs count from 0: home, plans, settings. The 250 ms lets the switch finish before the test
  // looks at the page.
  void tap(int i) {
    click("tab-" + std::to_string(i));
    advance(250ms);
  }

  Counts counts;
  FakeHome* home = nullptr;
};

// Without a pointer: Tab reaches the tab bar, the arrow keys move along it and Enter or Space
// opens the tab in focus; each tab says its label to a screen reader.
TEST_F(Dashboard, TheTabBarWorksByKeyboard) {
  open();
  window->unset_focus();
  Gtk::Widget& first = find("tab-0");
  // Starts with nothing in focus and stops after ten presses, so a tab bar that cannot be reached
  // fails the assertion below instead of looping for ever.
  for (int i = 0; i < 10 && window->get_focus() != &first; ++i) real_input::pressKey(*window, GDK_KEY_Tab);
  ASSERT_EQ(window->get_focus(), &first) << "Tab never reaches the tab bar";
  EXPECT_EQ(client::accessibleName(first), find<Gtk::Label>("tab-label-0").get_text());
  real_input::pressKey(*window, GDK_KEY_Right);
  EXPECT_EQ(window->get_focus(), &find("tab-1"));
  real_input::pressKey(*window, GDK_KEY_Return);
  advance(250ms);
  EXPECT_EQ(shownPage(), "tab-page-1");
  // Moves on from tab 1 without a new search for the bar, so this also checks that opening a tab
  // leaves the focus on it.
  real_input::pressKey(*window, GDK_KEY_Right);
  EXPECT_EQ(window->get_focus(), &find("tab-2"));
  real_input::pressKey(*window, GDK_KEY_space);
  advance(250ms);
  EXPECT_EQ(shownPage(), "tab-page-2");
  real_input::pressKey(*window, GDK_KEY_Left);
  real_input::pressKey(*window, GDK_KEY_Left);
  EXPECT_EQ(window->get_focus(), &first);
}

TEST_F(Dashboard, TabsKeepTheirPagesAliveAndCallTheHomeHooks) {
  open();
  ASSERT_TRUE(home);
  auto& homeLabel = find<Gtk::Label>("fake-home");
  homeLabel.set_text("state kept");
  EXPECT_EQ(shownPage(), "tab-page-0");
  // The plans page is not built yet: an empty page stands in.
  EXPECT_TRUE(ui_testing::exists(*window, "empty-tab-1"));
  EXPECT_TRUE(find<Gtk::Label>("tab-label-0").get_style_context()->has_class("selected"));

  // Tapping the tab that is already open must not count as coming back, so there is no refresh.
  tap(0);
  EXPECT_EQ(counts.refreshes, 0);

  tap(1);
  EXPECT_EQ(shownPage(), "tab-page-1");
  EXPECT_EQ(counts.pauses, 1);
  EXPECT_TRUE(find<Gtk::Label>("tab-label-1").get_style_context()->has_class("selected"));
  EXPECT_FALSE(find<Gtk::Label>("tab-label-0").get_style_context()->has_class("selected"));

  // The pause count rises again although home was already hidden: the hook runs on a switch to any
  // other tab, not just on leaving home.
  tap(2);
  EXPECT_EQ(shownPage(), "tab-page-2");
  EXPECT_EQ(counts.pauses, 2);
  EXPECT_EQ(counts.clashReloads, 1);

  // Coming back home refreshes and resumes once each and adds no pause, which is why the count
  // below goes from 2 to 3.
  tap(0);
  EXPECT_EQ(shownPage(), "tab-page-0");
  EXPECT_EQ(counts.refreshes, 1);
  EXPECT_EQ(counts.resumes, 1);
  // The same page, with what it held.
  EXPECT_EQ(counts.homesGone, 0);
  // Comparing addresses proves it is the same widget; a rebuilt page could carry the same name.
  EXPECT_EQ(&find<Gtk::Label>("fake-home"), &homeLabel);
  EXPECT_EQ(homeLabel.get_text(), "state kept");

  // The home page's own way to the plans pauses the carousel like a tap on the tab.
  home->goPurchase();
  ui_testing::pumpPending();
  EXPECT_EQ(shownPage(), "tab-page-1");
  EXPECT_EQ(counts.pauses, 3);

  // The pages go with the dashboard.
  navigator->replaceAll(screens.signIn());
  // The page may be destroyed some time after replaceAll() returns, so the test pumps until the
  // destructor has counted. From then on home dangles.
  ASSERT_TRUE(async::pumpUntil([&] { return counts.homesGone == 1; }));
}

}  // namespace

}  // namespace dashboard_test
