/*
 * Puts single widgets and the dashboard into real GTK windows, drives them with real input and
 * checks what they show. Components makes a bare window of its own on a virtual clock: put() swaps
 * in the widget under test, and the tests move the clock themselves to end a pull or a refresh.
 * LocaleChange instead builds on the base fixture's window and navigator and switches the
 * process-wide locale. Expected texts are read through fileText() straight from the translation
 * files, so they don't depend on the current language.
 */
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtkmm/label.h>

#include "support/gui/real_input.h"
#include "client/components/pull_to_refresh_list.h"
#include "client/components/settings_action_tile.h"
#include "client/components/settings_info_tile.h"
#include "client/screens/dash/dashboard_screen.h"
#include "client/screens/settings/locale_flag.h"
#include "gui/ui/window_fixture.h"
#include "platform/assets/assets.h"
#include "platform/async/run.h"
#include "platform/async/time.h"
#include "platform/l10n/l10n.h"
#include "platform/l10n/translations.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"
#include "support/gui/real_input.h"
#include "support/gui/screenshot.h"

namespace components_test {

using namespace std::chrono_literals;

namespace {

// A missing file throws, but a missing key comes back as the key itself, so a comparison of two
// languages can't rely on this alone.
std::string fileText(const std::string& tag, const std::string& key) {
  auto file = assets::read("translations/" + tag + ".json");
  if (!file) throw std::runtime_error("no translation file " + tag);
  return l10n::Translations::parse(*file).find(key).value_or(key);
}

class Components : public WindowFixture {
 protected:
  // A window holds one child, so the former one is taken out first. Waiting for the map and laying
  // out gives the widget its size and place, without which clicks and allocations would mean
  // nothing. The widget stays the caller's.
  void put(Gtk::Widget& w) {
    window->remove();
    window->add(w);
    window->show_all();
    ASSERT_TRUE(async::pumpUntil([&] { return w.get_mapped(); }));
    ui_testing::layout(*window);
  }
  // The clock goes in before any widget exists, so that their timers start on virtual time.
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    ui::Theme::instance().apply();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(400, 647);
  }
  // Events left over from the closing window are worked off while the virtual clock is still
  // installed.
  void TearDown() override {
    window.reset();
    ui_testing::pumpPending();
    async::setClock(nullptr);
  }
  void scroll(Gtk::Widget& w, GdkScrollDirection direction) { real_input::scroll(w, direction == GDK_SCROLL_UP ? -1 : 1); }
  void key(Gtk::Widget& w, unsigned keyval) { real_input::pressKey(w, keyval); }
};

TEST_F(Components, AnActionTileTakesNoTapsWhileLoading) {
  int taps = 0;
  client::SettingsActionTile tile("mail-send-symbolic", "Orders", [&] { ++taps; }, true);
  put(tile);
  real_input::click(tile);
  EXPECT_EQ(taps, 0);
  EXPECT_FALSE(tile.active());
  tile.setLoading(false);
  EXPECT_TRUE(tile.active());
  real_input::click(tile);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(tile.titleLabel().get_text(), "Orders");
}

TEST_F(Components, AnInfoTileShowsItsValueAtTheEnd) {
  client::SettingsInfoTile tile("mail-unread-symbolic", "E-mail", "demo@example.com");
  put(tile);
  EXPECT_EQ(tile.valueLabel().get_text(), "demo@example.com");
  Gtk::Allocation title = tile.titleLabel().get_allocation(), value = tile.valueLabel().get_allocation();
  EXPECT_GE(value.get_x(), title.get_x() + title.get_width());
  // The value's right edge must lie in the last quarter: in a tile 400 wide, beyond 300.
  EXPECT_GT(value.get_x() + value.get_width(), tile.get_allocated_width() * 3 / 4);
}

// Counts on starting, not on finishing, so a test sees the run while the header is still showing
// "refreshing".
async::Task<void> slowRefresh(int* runs) {
  ++*runs;
  co_await async::sleep(500ms);
}

TEST_F(Components, AScrollPullsOnlyFromTheTopAndPastItsSlack) {
  int runs = 0;
  auto texts = [](const std::string& key) { return fileText("en", key); };
  client::PullToRefreshList list(texts, [&runs] { return slowRefresh(&runs); });
  for (int i = 0; i < 60; ++i) {
    list.content().pack_start(*Gtk::make_managed<Gtk::Label>("row " + std::to_string(i)), Gtk::PACK_SHRINK);
  }
  put(list);
  auto& status = ui_testing::find<Gtk::Label>(list, "pull-refresh-status");
  auto& header = ui_testing::find(list, "pull-refresh-header");
  auto adj = list.get_vadjustment();
  // The last case rests at 120, so the list needs well over that much travel.
  ASSERT_GT(adj->get_upper(), adj->get_page_size() + 200);
  const struct {
    const char* name;
    double startAt;  // where the list rests before the turn
    int notches;     // wheel notches up, in one turn
    bool header;     // the header came out
    int runs;        // refreshes after letting go
  } cases[] = {
      {"a turn or two at the top", 0, 2, false, 0},
      {"a turn as far as the slack", 0, 4, false, 0},
      {"past the slack, not far enough", 0, 5, true, 0},
      {"past the slack and the pull", 0, 6, true, 1},
      {"an ordinary scroll up that reaches the top", 120, 12, false, 0},
  };
  for (const auto& c : cases) {
    runs = 0;
    adj->set_value(c.startAt);
    // A pause ends the turn before, so the notches that follow count as a new one.
    clock->advance(1s);  // the list has rested
    ui_testing::pumpPending();
    bool headerSeen = false;
    for (int i = 0; i < c.notches; ++i) {
      real_input::scroll(list, -1);
      // Looked at after each notch, so a header that came out and went back within the turn still
      // counts.
      headerSeen = headerSeen || header.get_visible();
    }
    EXPECT_EQ(headerSeen, c.header) << c.name;
    // A wheel has no release of its own; a pause of this length stands for letting go.
    clock->advance(client::PullToRefreshList::scrollRelease);
    ui_testing::pumpPending();
    EXPECT_EQ(runs, c.runs) << c.name;
    if (c.runs) {
      EXPECT_EQ(status.get_text(), fileText("en", "common.refreshing")) << c.name;
    }
    // Long enough for the 500ms refresh to end and the header to go back in before the next case.
    clock->advance(2s);
    ui_testing::pumpPending();
    EXPECT_FALSE(header.get_visible()) << c.name;
  }

  // The last case left runs at 0, so the 1 comes from the key alone.
  key(list, GDK_KEY_F5);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(header.get_visible());
}

// A locale the client has no flag for still takes a flag's place: a plain square, not a frame.
// Its half-clear grey lies over the window's page colour, in either scheme.
TEST_F(Components, AnUnknownLocalesFlagIsAFilledSquare) {
  for (bool dark : {false, true}) {
    ui::Theme::instance().setDark(dark);
    client::LocaleFlag flag(l10n::Locale{"en", "US"}, 24);
    // Aligned to a corner, the flag keeps its own size instead of being stretched over the window,
    // and the middle pixel is the square's.
    flag.set_halign(Gtk::ALIGN_START);
    flag.set_valign(Gtk::ALIGN_START);
    put(flag);
    EXPECT_FALSE(flag.hasPicture());
    const std::string path = screenshotPath(std::string("locale_flag_unknown") + (dark ? "_dark" : ""));
    real_input::savePicture(flag, path);
    const auto middle = test_gui::middlePixel(path);
    const ui::Color page = ui::Theme::instance().scheme().background;
    const double behind[] = {page.r, page.g, page.b};
    for (int channel = 0; channel < 3; ++channel) {
      // Grey 0.5 at half opacity over the page: a channel of 1.0 behind it gives 255 * 0.75, about
      // 191, and one of 0 gives about 64. The 2 allows for rounding.
      EXPECT_NEAR(middle[channel], 255 * (0.5 * 0.5 + 0.5 * behind[channel]), 2) << (dark ? "dark" : "light")
                                                                                  << " channel " << channel;
    }
    // The flag is a local of this loop, so it leaves the window before it is destroyed.
    window->remove();
  }
  ui::Theme::instance().setDark(false);
}

class LocaleChange : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // The locale belongs to the whole process, so it is set to English both before and after each
    // test.
    async::blockOn(l10n::setLocale({"en", ""}, prefs));
  }
  void TearDown() override {
    async::blockOn(l10n::setLocale({"en", ""}, prefs));
    WindowFixture::TearDown();
  }
  prefs::Store prefs{test_env::freshPrefsFile()};
};

TEST_F(LocaleChange, TheDashboardRedrawsItsTextsInTheNewLanguage) {
  client::Translate translate = [](const std::string& key) { return l10n::tr(key); };
  navigator->push(std::make_unique<client::DashboardScreen>(translate, client::DashboardPages{}));
  showWindow();
  auto& label = ui_testing::find<Gtk::Label>(*window, "tab-label-2");
  EXPECT_EQ(label.get_text(), fileText("en", "tab.settings"));
  async::blockOn(l10n::setLocale({"ja", ""}, prefs));
  // The label is the one found before the switch, so the dashboard has to change its text in
  // place; building a new label would not satisfy this.
  EXPECT_EQ(label.get_text(), fileText("ja", "tab.settings"));
  // Guards the check above, which would prove nothing if both languages had the same text or both
  // lacked the key.
  EXPECT_NE(fileText("ja", "tab.settings"), fileText("en", "tab.settings"));
}

}  // namespace

}  // namespace components_test
