// The keyboard alone, through real key presses: the home-made controls are Tab stops that act
// on Enter and Space and step on the arrow keys, a page goes back on Escape and Alt+Left, a
// confirmation opens on its harmless choice, and the focus shows in the theme's colours only
// once the keyboard is in use.
#include <algorithm>

#include <gtest/gtest.h>

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "client/components/ios_style_input.h"
#include "client/components/key_control.h"
#include "client/components/mode_picker.h"
#include "client/components/page_title_bar.h"
#include "client/components/pressable.h"
#include "client/components/swipe_to_remove.h"
#include "client/screens/settings/logout_sheet.h"
#include "client/screens/settings/segmented_control.h"
#include "client/screens/settings/sessions_page.h"
#include "client/services/panel_client.h"
#include "client/services/toast_center.h"
#include "gui/ui/window_fixture.h"
#include "platform/l10n/l10n.h"
#include "support/gui/real_input.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace keyboard_test {

using namespace std::chrono_literals;

namespace {

std::string tr(const std::string& key) { return l10n::tr(key); }

// A page of widgets in a column, with the title bar's back arrow on top.
class ColumnPage : public ui::Page {
 public:
  explicit ColumnPage(const std::string& name) : ui::Page(name), bar(name, [this] { closeIfTop(); }) {
    column.set_name(name);
    column.pack_start(bar, Gtk::PACK_SHRINK);
  }
  Gtk::Widget& widget() override { return column; }

  Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
  client::PageTitleBar bar;
};

class Keyboard : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    auto first = std::make_unique<ColumnPage>("first");
    firstPage = first.get();
    navigator->push(std::move(first));
  }
  void TearDown() override {
    ui::Theme::instance().setDark(false);
    WindowFixture::TearDown();
  }
  ColumnPage& page() { return *dynamic_cast<ColumnPage*>(navigator->top()); }
  void add(Gtk::Widget& w) {
    page().column.pack_start(w, Gtk::PACK_SHRINK);
    w.show_all();
  }
  void show() {
    ASSERT_NO_FATAL_FAILURE(showWindow());
    window->unset_focus();
  }
  void key(unsigned keyval, GdkModifierType mods = GdkModifierType(0)) { real_input::pressKey(*window, keyval, mods); }
  Gtk::Widget* focus() { return window->get_focus(); }
  // Tab until the focus is on `w` (or inside it); false when a round of the window never gets there.
  bool tabTo(Gtk::Widget& w) {
    for (int i = 0; i < 30; ++i) {
      key(GDK_KEY_Tab);
      Gtk::Widget* f = focus();
      if (f && (f == &w || f->is_ancestor(w))) return true;
    }
    return false;
  }

  ColumnPage* firstPage = nullptr;
};

TEST_F(Keyboard, APressableIsATabStopThatEnterAndSpaceTap) {
  int taps = 0;
  client::Pressable card([&] { ++taps; });
  Gtk::Label text("Node card");
  card.add(text);
  add(card);
  ASSERT_NO_FATAL_FAILURE(show());
  ASSERT_TRUE(tabTo(card));
  EXPECT_EQ(focus(), &card);
  key(GDK_KEY_Return);
  EXPECT_EQ(taps, 1);
  key(GDK_KEY_space);
  EXPECT_EQ(taps, 2);
  key(GDK_KEY_KP_Enter);
  EXPECT_EQ(taps, 3);
  // A screen reader says what the card shows.
  EXPECT_EQ(client::accessibleName(card), "Node card");
  // Without an action it is no stop of its own.
  card.setOnTap({});
  window->unset_focus();
  EXPECT_FALSE(tabTo(card));
}

TEST_F(Keyboard, TabVisitsACardBeforeTheButtonInsideItAndShiftTabGoesBackTheSameWay) {
  client::Pressable card([] {});
  Gtk::Box row{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label title("Offline");
  Gtk::Button retry("Retry");
  row.pack_start(title, Gtk::PACK_EXPAND_WIDGET);
  row.pack_start(retry, Gtk::PACK_SHRINK);
  card.add(row);
  Gtk::Button after("After");
  add(card);
  add(after);
  ASSERT_NO_FATAL_FAILURE(show());
  ASSERT_TRUE(tabTo(card));
  EXPECT_EQ(focus(), &card);
  key(GDK_KEY_Tab);
  EXPECT_EQ(focus(), &retry);
  key(GDK_KEY_Tab);
  EXPECT_EQ(focus(), &after);
  key(GDK_KEY_Tab, GDK_SHIFT_MASK);
  EXPECT_EQ(focus(), &retry);
  key(GDK_KEY_Tab, GDK_SHIFT_MASK);
  EXPECT_EQ(focus(), &card);
  key(GDK_KEY_Tab, GDK_SHIFT_MASK);
  EXPECT_EQ(focus(), &page().bar.backButton());
}

// Enter in a control inside a card that leaves the key alone (a selectable text) is no tap of
// the card around it.
TEST_F(Keyboard, AKeyInsideACardIsNoTapOfTheCard) {
  int taps = 0;
  client::Pressable card([&] { ++taps; });
  Gtk::Label address("203.0.113.9");
  address.set_selectable(true);
  card.add(address);
  add(card);
  ASSERT_NO_FATAL_FAILURE(show());
  ASSERT_TRUE(tabTo(card));
  key(GDK_KEY_Tab);
  ASSERT_EQ(focus(), &address);
  key(GDK_KEY_Return);
  key(GDK_KEY_space);
  EXPECT_EQ(taps, 0);
}

TEST_F(Keyboard, PickersStepOnTheArrowKeys) {
  std::vector<std::string> picked;
  client::ModePicker* mode = client::buildModePicker(
      std::string("rule"), false, {"rule", "global"}, false, [&](const std::string& m) { picked.push_back(m); },
      ui::Theme::instance().scheme(), [](const std::string& k) { return k; });
  std::vector<int> segments;
  client::SegmentedControl segmented({"System", "Light", "Dark"}, 60, [&](int i) { segments.push_back(i); });
  add(*mode);
  add(segmented);
  ASSERT_NO_FATAL_FAILURE(show());
  ASSERT_TRUE(tabTo(*mode));
  key(GDK_KEY_Right);
  EXPECT_EQ(picked, std::vector<std::string>{"global"});
  ASSERT_TRUE(tabTo(segmented));
  key(GDK_KEY_Right);
  EXPECT_EQ(segments, std::vector<int>{1});
  segmented.setSelected(2);
  key(GDK_KEY_Left);
  EXPECT_EQ(segments, (std::vector<int>{1, 1}));
  EXPECT_EQ(client::accessibleName(segmented), "Dark");
}

TEST_F(Keyboard, APasswordFieldsEyeIsATabStopThatSpaceToggles) {
  client::ToastCenter toasts;
  client::IosStyleInput field("secret", "Password", client::Toasts(toasts), {.obscure = true});
  add(field);
  ASSERT_NO_FATAL_FAILURE(show());
  ASSERT_TRUE(tabTo(field.entry()));
  EXPECT_EQ(client::accessibleName(field.entry()), "Password");
  key(GDK_KEY_Tab);
  Gtk::Widget& eye = ui_testing::find(field, "secret-eye");
  ASSERT_EQ(focus(), &eye);
  EXPECT_EQ(client::accessibleName(eye), tr("common.show_password"));
  key(GDK_KEY_space);
  EXPECT_FALSE(field.obscured());
  EXPECT_EQ(client::accessibleName(eye), tr("common.hide_password"));
  key(GDK_KEY_Return);
  EXPECT_TRUE(field.obscured());
}

TEST_F(Keyboard, ARowOffersItselfForRemovalOnDeleteWithoutASwipe) {
  int swiped = 0;
  Gtk::Label card("MacBook, 203.0.113.9");
  client::SwipeToRemove row(card, [&] { ++swiped; });
  add(row);
  ASSERT_NO_FATAL_FAILURE(show());
  ASSERT_TRUE(tabTo(row));
  EXPECT_EQ(client::accessibleName(row), "MacBook, 203.0.113.9");
  key(GDK_KEY_Delete);
  advance(client::SwipeToRemove::slide + 50ms);
  EXPECT_EQ(swiped, 1);
}

TEST_F(Keyboard, EscapeAndAltLeftArePageBackAndEscapeClosesASheetFirst) {
  ASSERT_NO_FATAL_FAILURE(show());
  EXPECT_EQ(client::accessibleName(page().bar.backButton()), tr("common.back"));
  navigator->push(std::make_unique<ColumnPage>("second"));
  key(GDK_KEY_Escape);
  EXPECT_EQ(navigator->top()->name(), "first");
  navigator->push(std::make_unique<ColumnPage>("second"));
  key(GDK_KEY_Left, GDK_MOD1_MASK);
  EXPECT_EQ(navigator->top()->name(), "first");
  // Plain Left is no Back.
  navigator->push(std::make_unique<ColumnPage>("second"));
  key(GDK_KEY_Left);
  EXPECT_EQ(navigator->top()->name(), "second");
  // Over a sheet, Escape closes the sheet and leaves the page; Alt+Left does nothing.
  std::optional<bool> answer;
  bool done = false;
  auto ask = [](async::Task<bool> asked, std::optional<bool>* out, bool* finished) -> async::Task<void> {
    *out = co_await std::move(asked);
    *finished = true;
  };
  async::Scope scope;
  const client::Translate t = [](const std::string& k) { return l10n::tr(k); };
  scope.spawn(ask(client::confirmLogoutSheet(navigator->top()->widget(), t), &answer, &done), "ask");
  ASSERT_TRUE(async::pumpUntil([&] { return host->openSheets() == 1; }));
  key(GDK_KEY_Left, GDK_MOD1_MASK);
  EXPECT_EQ(host->openSheets(), 1u);
  key(GDK_KEY_Escape);
  ASSERT_TRUE(async::pumpUntil([&] { return done; }));
  EXPECT_EQ(answer, false);
  EXPECT_EQ(navigator->top()->name(), "second");
}

// Each confirmation, opened and answered with Enter at once, keeps what it asks about.
TEST_F(Keyboard, AConfirmationOpensWithTheFocusOnItsHarmlessChoice) {
  ASSERT_NO_FATAL_FAILURE(show());
  // The removal's question names the device by the build's settings.
  prefs::Store prefs{test_env::freshPrefsFile()};
  client::PanelClient panelClient{prefs};
  const client::Translate t = [](const std::string& k) { return l10n::tr(k); };
  struct Case {
    std::string harmless;
    std::function<async::Task<bool>(Gtk::Widget&)> open;
  };
  const std::vector<Case> cases = {
      {"settings-logout-cancel", [t](Gtk::Widget& c) { return client::confirmLogoutSheet(c, t); }},
      {"sessions-remove-cancel",
       [t, &panelClient](Gtk::Widget& c) {
         return client::confirmSessionRemoval(c, panelClient, t, "Mozilla/5.0 (Macintosh)", "203.0.113.9");
       }},
  };
  for (const auto& c : cases) {
    std::optional<bool> answer;
    auto ask = [](async::Task<bool> asked, std::optional<bool>* out) -> async::Task<void> {
      *out = co_await std::move(asked);
    };
    async::Scope scope;
    scope.spawn(ask(c.open(navigator->top()->widget()), &answer), "ask");
    ASSERT_TRUE(async::pumpUntil([&] { return host->openSheets() == 1; })) << c.harmless;
    advance(ui::OverlayHost::sheetEnter + 50ms);
    ASSERT_TRUE(focus()) << c.harmless;
    EXPECT_EQ(focus()->get_name(), c.harmless);
    key(GDK_KEY_Return);
    ASSERT_TRUE(async::pumpUntil([&] { return answer.has_value(); })) << c.harmless;
    EXPECT_EQ(answer, false) << c.harmless;
    advance(ui::OverlayHost::sheetExit + 50ms);
  }
}

// How many pixels of the picture are near the colour.
int pixelsOf(GdkPixbuf* picture, const ui::Color& colour) {
  const int w = gdk_pixbuf_get_width(picture), h = gdk_pixbuf_get_height(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture), n = gdk_pixbuf_get_n_channels(picture);
  const guchar* px = gdk_pixbuf_read_pixels(picture);
  const int r = int(colour.r * 255 + 0.5), g = int(colour.g * 255 + 0.5), b = int(colour.b * 255 + 0.5);
  int count = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const guchar* p = px + y * stride + x * n;
      if (std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b) < 24) ++count;
    }
  }
  return count;
}

int differingPixels(GdkPixbuf* a, GdkPixbuf* b) {
  const int w = std::min(gdk_pixbuf_get_width(a), gdk_pixbuf_get_width(b));
  const int h = std::min(gdk_pixbuf_get_height(a), gdk_pixbuf_get_height(b));
  const int sa = gdk_pixbuf_get_rowstride(a), sb = gdk_pixbuf_get_rowstride(b);
  const int na = gdk_pixbuf_get_n_channels(a), nb = gdk_pixbuf_get_n_channels(b);
  const guchar* pa = gdk_pixbuf_read_pixels(a);
  const guchar* pb = gdk_pixbuf_read_pixels(b);
  int count = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const guchar* p = pa + y * sa + x * na;
      const guchar* q = pb + y * sb + x * nb;
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 6) ++count;
    }
  }
  return count;
}

// The focus ring of each kind of button, in both schemes: absent after a pointer press, in the
// primary colour round the control after a Tab (outside a primary-coloured button's own fill).
TEST_F(Keyboard, TheFocusShowsInThePrimaryColourAndOnlyForTheKeyboard) {
  Gtk::Box area{Gtk::ORIENTATION_VERTICAL};
  area.set_border_width(12);
  area.set_spacing(12);
  Gtk::Button filled("Connect");
  filled.get_style_context()->add_class("filled");
  Gtk::Button outlined("Cancel");
  outlined.get_style_context()->add_class("outlined");
  client::Pressable card([] {});
  Gtk::Label cardText("Card");
  cardText.set_size_request(-1, 40);
  card.add(cardText);
  area.pack_start(filled, Gtk::PACK_SHRINK);
  area.pack_start(outlined, Gtk::PACK_SHRINK);
  area.pack_start(card, Gtk::PACK_SHRINK);
  add(area);
  ASSERT_NO_FATAL_FAILURE(show());
  struct Kind {
    std::string name;
    Gtk::Widget* widget;
  };
  const std::vector<Kind> kinds = {{"back arrow", &page().bar.backButton()}, {"filled", &filled},
                                   {"outlined", &outlined}, {"card", &card}};
  for (const bool dark : {false, true}) {
    ui::Theme::instance().setDark(dark);
    ui_testing::layout(*window);
    const ui::Color primary = ui::Theme::instance().scheme().primary;
    for (const auto& kind : kinds) {
      const std::string what = kind.name + (dark ? " (dark)" : " (light)");
      Gtk::Widget& w = *kind.widget;
      // The ring lies round the control: the picture takes a margin of the area around it.
      auto around = [&] {
        real_input::waitPainted(w);
        const real_input::Picture shot = real_input::screenPicture(page().column);
        int x = 0, y = 0;
        w.translate_coordinates(page().column, 0, 0, x, y);
        const int m = 4;
        // A sub-picture shares the whole picture's pixels and holds a reference to it.
        return real_input::Picture(gdk_pixbuf_new_subpixbuf(
            shot.get(), std::max(0, x - m), std::max(0, y - m),
            std::min(gdk_pixbuf_get_width(shot.get()) - std::max(0, x - m), w.get_allocated_width() + 2 * m),
            std::min(gdk_pixbuf_get_height(shot.get()) - std::max(0, y - m), w.get_allocated_height() + 2 * m)));
      };
      window->unset_focus();
      real_input::leave(*window);
      const real_input::Picture rest = around();
      const int atRest = pixelsOf(rest.get(), primary);
      // A pointer press on it (no tap here does anything: the back arrow's page is the last)
      // leaves the picture as it was, after keys had been used.
      real_input::click(w);
      real_input::leave(*window);
      advance(200ms);
      const real_input::Picture pressed = around();
      EXPECT_EQ(differingPixels(pressed.get(), rest.get()), 0) << what << ": a pointer press leaves a focus mark";
      window->unset_focus();
      ASSERT_TRUE(tabTo(w)) << what;
      const real_input::Picture keyed = around();
      std::string picture = "keyboard_focus_" + kind.name + (dark ? "_dark" : "_light");
      std::replace(picture.begin(), picture.end(), ' ', '_');
      real_input::savePicture(page().column, screenshotPath(picture));
      EXPECT_GT(pixelsOf(keyed.get(), primary), atRest + 2 * w.get_allocated_width()) << what << ": no ring in the primary colour";
    }
  }
}

}  // namespace
}  // namespace keyboard_test
