#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtkmm/label.h>

#include "support/gui/real_input.h"
#include "client/components/pull_to_refresh_list.h"
#include "client/components/settings_action_tile.h"
#include "client/components/settings_info_tile.h"
#include "client/screens/dash/dashboard_screen.h"
#include "gui/ui/window_fixture.h"
#include "platform/assets/assets.h"
#include "platform/async/run.h"
#include "platform/async/time.h"
#include "platform/l10n/l10n.h"
#include "platform/l10n/translations.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace components_test {

using namespace std::chrono_literals;

namespace {

std::string fileText(const std::string& tag, const std::string& key) {
  auto file = assets::read("translations/" + tag + ".json");
  if (!file) throw std::runtime_error("no translation file " + tag);
  return l10n::Translations::parse(*file).find(key).value_or(key);
}

class Components : public WindowFixture {
 protected:
  void put(Gtk::Widget& w) {
    window->remove();
    window->add(w);
    window->show_all();
    ASSERT_TRUE(ui_testing::pumpUntil([&] { return w.get_mapped(); }));
    ui_testing::layout(*window);
  }
  void SetUp() override {
    clock = std::make_shared<async::VirtualClock>();
    async::setClock(clock);
    ui::Theme::instance().apply();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(400, 647);
  }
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
  ui_testing::click(tile);
  EXPECT_EQ(taps, 0);
  EXPECT_FALSE(tile.active());
  tile.setLoading(false);
  EXPECT_TRUE(tile.active());
  ui_testing::click(tile);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(tile.titleLabel().get_text(), "Orders");
}

TEST_F(Components, AnInfoTileShowsItsValueAtTheEnd) {
  client::SettingsInfoTile tile("mail-unread-symbolic", "E-mail", "demo@example.com");
  put(tile);
  EXPECT_EQ(tile.valueLabel().get_text(), "demo@example.com");
  Gtk::Allocation title = tile.titleLabel().get_allocation(), value = tile.valueLabel().get_allocation();
  EXPECT_GE(value.get_x(), title.get_x() + title.get_width());
  EXPECT_GT(value.get_x() + value.get_width(), tile.get_allocated_width() * 3 / 4);
}

async::Task<void> slowRefresh(int* runs) {
  ++*runs;
  co_await async::sleep(500ms);
}

TEST_F(Components, APullPastTheTopRefreshesAndSoDoesF5) {
  int runs = 0;
  auto texts = [](const std::string& key) { return fileText("en", key); };
  client::PullToRefreshList list(texts, [&runs] { return slowRefresh(&runs); });
  auto* row = Gtk::make_managed<Gtk::Label>("a row");
  list.content().pack_start(*row, Gtk::PACK_SHRINK);
  put(list);
  auto& status = ui_testing::find<Gtk::Label>(list, "pull-refresh-status");
  auto& header = ui_testing::find(list, "pull-refresh-header");
  EXPECT_FALSE(header.get_visible());

  scroll(list, GDK_SCROLL_UP);
  EXPECT_TRUE(header.get_visible());
  EXPECT_EQ(status.get_text(), fileText("en", "common.pull_refresh"));
  scroll(list, GDK_SCROLL_UP);
  EXPECT_EQ(status.get_text(), fileText("en", "common.release_refresh"));
  // Letting go: the scroll goes quiet.
  clock->advance(client::PullToRefreshList::scrollRelease);
  ui_testing::pumpPending();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(status.get_text(), fileText("en", "common.refreshing"));
  clock->advance(500ms);
  ui_testing::pumpPending();
  EXPECT_EQ(status.get_text(), fileText("en", "common.refresh_done"));
  clock->advance(1s);
  ui_testing::pumpPending();
  EXPECT_FALSE(header.get_visible());

  // A short pull only shows the header.
  scroll(list, GDK_SCROLL_UP);
  clock->advance(1s);
  ui_testing::pumpPending();
  EXPECT_EQ(runs, 1);

  key(list, GDK_KEY_F5);
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(header.get_visible());
}

class LocaleChange : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    prefs::Store::resetForTests(test_env::freshDir("prefs") + "/preferences.json");
    async::blockOn(l10n::setLocale({"en", ""}));
  }
  void TearDown() override {
    async::blockOn(l10n::setLocale({"en", ""}));
    WindowFixture::TearDown();
  }
};

TEST_F(LocaleChange, TheDashboardRedrawsItsTextsInTheNewLanguage) {
  client::Translate translate = [](const std::string& key) { return l10n::tr(key); };
  navigator->push(std::make_unique<client::DashboardScreen>(translate, client::DashboardPages{}));
  showWindow();
  auto& label = ui_testing::find<Gtk::Label>(*window, "tab-label-2");
  EXPECT_EQ(label.get_text(), fileText("en", "tab.settings"));
  async::blockOn(l10n::setLocale({"ja", ""}));
  EXPECT_EQ(label.get_text(), fileText("ja", "tab.settings"));
  EXPECT_NE(fileText("ja", "tab.settings"), fileText("en", "tab.settings"));
}

}  // namespace

}  // namespace components_test
