/*
 * Opens the client's bottom sheet over the sign-in screen and checks what answer each way of
 * closing it gives, then how a tall sheet scrolls, and last the fades that mark more content above
 * or below. A sheet runs as a coroutine spawned in the fixture's scope and writes its result into
 * the fixture's answer: open() clears and starts it, answered() waits for it. The fade tests need
 * no sign-in window and use plain GTK widgets.
 */
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "auth_window.h"
#include "client/components/app_bottom_sheet.h"
#include "client/components/scroll_shadow.h"
#include "platform/async/scope.h"

namespace sheet_test {

using namespace std::chrono_literals;

namespace {

using Answer = std::optional<std::optional<bool>>;

// Made outside the coroutine: lambdas built inside one and handed on are not safe with GCC 12.
std::function<void(client::AppSheet<bool>&)> confirmSheet(int rows) {
  // The count is copied, as the returned function outlives this call. The click handler keeps a
  // reference to the sheet, so the sheet must be alive whenever the button can be clicked.
  return [rows](client::AppSheet<bool>& sheet) {
    auto* yes = Gtk::make_managed<Gtk::Button>("Yes");
    yes->set_name("sheet-yes");
    yes->signal_clicked().connect([&sheet] { sheet.close(true); });
    sheet.wrapper().append(*yes);
    for (int i = 0; i < rows; ++i) {
      auto* row = Gtk::make_managed<Gtk::Label>("row " + std::to_string(i));
      // A fixed least height makes the content's size predictable: 40 rows ask for at least 1600
      // px, far more than a sheet may take.
      row->set_size_request(-1, 40);
      sheet.wrapper().append(*row);
    }
  };
}

// Writes *answer only once the sheet has closed. An empty outer optional means still open, an
// empty inner one means dismissed, and true means Yes. The pointer must stay valid until the
// coroutine ends.
async::Task<void> confirm(Gtk::Widget* context, int rows, Answer* answer) {
  auto build = confirmSheet(rows);
  std::optional<bool> result = co_await client::showAppBottomSheet<bool>(*context, build, false, "confirm");
  *answer = result;
}

class AppSheets : public auth_gui::AuthWindow {
 protected:
  void SetUp() override {
    AuthWindow::SetUp();
    openSignIn();
  }
  void TearDown() override {
    // Ends the coroutine's scope while the window and answer still exist. Left to the destructor,
    // scope would go after answer, which is declared later.
    scope.reset();
    AuthWindow::TearDown();
  }
  void open(int rows = 2) {
    // Without this, a second open() in one test would leave the former answer for answered() to
    // find.
    answer.reset();
    scope->spawn(confirm(&navigator->top()->widget(), rows, &answer), "confirm");
    advance(300ms);
    ASSERT_EQ(host->openSheets(), 1u);
  }
  bool answered() {
    // The answer may come before the sheet has slid away, so the closing animation gets its time
    // before the open sheets are counted.
    bool done = async::pumpUntil([&] { return answer.has_value(); });
    advance(300ms);
    return done && host->openSheets() == 0;
  }
  Gtk::Widget& frame() { return ui_testing::find(*window, "sheet:confirm"); }

  std::unique_ptr<async::Scope> scope = std::make_unique<async::Scope>();
  Answer answer;
};

TEST_F(AppSheets, DismissedByTheScrimByDraggingAndByEscapeAnswerNone) {
  open();
  real_input::click(ui_testing::find(*window, "sheet-scrim"));
  ASSERT_TRUE(answered());
  EXPECT_EQ(*answer, std::nullopt);

  open();
  // Drags down by 60% of the sheet's height, such as 120 px on a sheet of 200 px.
  real_input::drag(frame(), 0, frame().get_allocated_height() * 0.6);
  ASSERT_TRUE(answered());
  EXPECT_EQ(*answer, std::nullopt);

  open();
  real_input::pressKey(*window, GDK_KEY_Escape);
  ASSERT_TRUE(answered());
  EXPECT_EQ(*answer, std::nullopt);

  open();
  real_input::click(ui_testing::find(*window, "sheet-yes"));
  ASSERT_TRUE(answered());
  EXPECT_EQ(*answer, std::optional<bool>(true));
}

TEST_F(AppSheets, TheClientsLookAndATallSheetScrollsWithinItsShare) {
  open(40);
  auto& sheet = frame();
  EXPECT_TRUE(sheet.get_style_context()->has_class("app-sheet"));
  // Our handle, inside the scrolling body, in place of the host's.
  EXPECT_TRUE(ui_testing::find(*window, "app-sheet-handle").get_mapped());
  auto& body = ui_testing::find<Gtk::ScrolledWindow>(*window, "bottom-sheet-wrapper");
  ui_testing::layout(*window);
  // The body may take at most 85% of the window; the extra pixel allows for rounding, so a window
  // 800 px high allows 681.
  EXPECT_LE(body.get_allocated_height(), static_cast<int>(window->get_allocated_height() * 0.85) + 1);
  auto adjustment = body.get_vadjustment();
  // The content is taller than the visible part, so the sheet scrolls and is not merely cut.
  EXPECT_GT(adjustment->get_upper(), adjustment->get_page_size());
  real_input::pressKey(*window, GDK_KEY_Escape);
  ASSERT_TRUE(answered());
}

// The bottom rule takes the position and the furthest position: 299 of 300 leaves 1 px and no
// fade, 298.5 leaves 1.5 px and a full one.
TEST(ScrollShadowRule, MoreThanOnePixelEachWay) {
  using client::ScrollShadow;
  EXPECT_EQ(ScrollShadow::topOpacityFor(0), 0.0);
  EXPECT_EQ(ScrollShadow::topOpacityFor(1), 0.0);
  EXPECT_EQ(ScrollShadow::topOpacityFor(1.5), 1.0);
  EXPECT_EQ(ScrollShadow::bottomOpacityFor(0, 0), 0.0);  // shorter than the view
  EXPECT_EQ(ScrollShadow::bottomOpacityFor(0, 300), 1.0);
  EXPECT_EQ(ScrollShadow::bottomOpacityFor(299, 300), 0.0);
  EXPECT_EQ(ScrollShadow::bottomOpacityFor(298.5, 300), 1.0);
}

TEST(ScrollShadowView, FadesShowWhereThereIsMoreToScroll) {
  Gtk::Window window;
  window.set_default_size(300, 300);
  Gtk::ScrolledWindow list;
  list.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  Gtk::Box rows(Gtk::ORIENTATION_VERTICAL);
  Gtk::Label row("one row");
  rows.pack_start(row, Gtk::PACK_SHRINK);
  list.add(rows);
  auto shadow = std::make_unique<client::ScrollShadow>(list, ui::Color::fromArgb(0xFFFFFFFF));
  window.add(*shadow);
  window.show();
  ASSERT_TRUE(async::pumpUntil([&] { return shadow->get_mapped(); }));
  real_input::waitPainted(*shadow);
  // Shorter than the view: no fade at all.
  EXPECT_EQ(shadow->topOpacity.value(), 0.0);
  EXPECT_EQ(shadow->bottomOpacity.value(), 0.0);

  // Owns the added labels for the rest of the test; the box only shows them.
  std::vector<std::unique_ptr<Gtk::Label>> more;
  for (int i = 0; i < 60; ++i) {
    more.push_back(std::make_unique<Gtk::Label>("row " + std::to_string(i)));
    rows.pack_start(*more.back(), Gtk::PACK_SHRINK);
    more.back()->show();
  }
  ui_testing::layout(window);
  EXPECT_EQ(shadow->topOpacity.value(), 0.0);
  EXPECT_EQ(shadow->bottomOpacity.value(), 1.0);
  auto adjustment = list.get_vadjustment();
  // Each opacity is read straight after set_value, with no wait, so the fades must follow the
  // adjustment's signal at once.
  adjustment->set_value(1);
  EXPECT_EQ(shadow->topOpacity.value(), 0.0);
  adjustment->set_value(1.5);
  EXPECT_EQ(shadow->topOpacity.value(), 1.0);
  // The furthest scroll position is the content's height less one page: 1200 px of rows in a 300
  // px view end at 900.
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  EXPECT_EQ(shadow->bottomOpacity.value(), 0.0);
  // Takes the shadow out of the window and then destroys it while the list it was built on is
  // still alive.
  window.remove();
  shadow.reset();
}

}  // namespace

}  // namespace sheet_test
