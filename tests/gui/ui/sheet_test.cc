/*
 * Opens a sheet over the test window, closes it by its button, Escape, a tap on the scrim or a
 * drag, and checks the answer its opener gets. open() spawns ask(), which waits for the sheet and
 * stores the result in `answer`; expectGone() then checks that the sheet object and its widgets
 * have gone. The count of destroyed sheets is global, so SetUp resets it for each test.
 */
#include <memory>
#include <optional>

#include <gdk/gdkkeysyms.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include "platform/async/scope.h"
#include "window_fixture.h"

namespace sheet_test {

using namespace std::chrono_literals;

namespace {

int g_sheetsDestroyed = 0;

class NumberSheet : public ui::Sheet<int> {
 public:
  NumberSheet() : ui::Sheet<int>("number") {
    _ok.set_name("sheet-ok");
    _ok.set_label("OK");
    _ok.signal_clicked().connect([this] { close(42); });
    _box.pack_start(_ok, Gtk::PACK_SHRINK);
    _box.set_size_request(-1, 200);
    _box.show_all();
  }
  ~NumberSheet() override { ++g_sheetsDestroyed; }
  Gtk::Widget& widget() override { return _box; }

 private:
  Gtk::Box _box{Gtk::ORIENTATION_VERTICAL};
  Gtk::Button _ok;
};

using Answer = std::optional<std::optional<int>>;

// The outer optional stays empty until the sheet has closed; the inner one is empty if it closed
// without a result. OK gives an Answer holding 42, while Escape gives an Answer holding an empty
// optional.
async::Task<void> ask(ui::OverlayHost* host, Answer* answer) {
  auto sheet = std::make_unique<NumberSheet>();
  std::optional<int> result = co_await host->showSheet(std::move(sheet));
  *answer = result;
}

class BottomSheet : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    g_sheetsDestroyed = 0;
    showWindow();
  }
  void TearDown() override {
    // ask() keeps raw pointers to the host and to `answer`, so its scope ends before the fixture
    // is torn down.
    scope.reset();
    WindowFixture::TearDown();
  }

  void open() {
    scope->spawn(ask(host.get(), &answer), "ask");
    advance(300ms);
    ASSERT_EQ(host->openSheets(), 1u);
  }

  void expectGone() {
    advance(300ms);
    // Exactly one, since each test opens a single sheet. The destruction may come some turns of
    // the loop after the slide out.
    ASSERT_TRUE(async::pumpUntil([] { return g_sheetsDestroyed == 1; }));
    EXPECT_EQ(host->openSheets(), 0u);
    EXPECT_FALSE(ui_testing::exists(*window, "sheet:number"));
    EXPECT_FALSE(ui_testing::exists(*window, "sheet-scrim"));
  }

  std::unique_ptr<async::Scope> scope = std::make_unique<async::Scope>();
  Answer answer;
};

TEST_F(BottomSheet, SlidesInToTheBottomEdgeAndGivesItsResult) {
  open();
  ui_testing::pumpPending();
  auto& frame = ui_testing::find(*window, "sheet:number");
  // Overlay children have windows of their own: positions are read relative to the host.
  int x = -1, y = -1;
  ASSERT_TRUE(frame.translate_coordinates(*host, 0, 0, x, y));
  EXPECT_EQ(x, 0);
  // The frame's lower edge meets the host's: in a host 647 high, a frame of 220 must start at 427.
  EXPECT_EQ(y + frame.get_allocated_height(), host->get_allocated_height());
  EXPECT_GE(frame.get_allocated_height(), 200);

  real_input::click(ui_testing::find(*window, "sheet-ok"));
  ASSERT_TRUE(async::pumpUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, 42);
  expectGone();
}

TEST_F(BottomSheet, EscapeDismissesWithoutAResult) {
  open();
  real_input::pressKey(*window, GDK_KEY_Escape);
  ASSERT_TRUE(async::pumpUntil([&] { return answer.has_value(); }));
  EXPECT_FALSE(answer->has_value());
  expectGone();
}

TEST_F(BottomSheet, ATapOnTheScrimDismisses) {
  open();
  real_input::click(ui_testing::find(*window, "sheet-scrim"));
  ASSERT_TRUE(async::pumpUntil([&] { return answer.has_value(); }));
  EXPECT_FALSE(answer->has_value());
  expectGone();
}

TEST_F(BottomSheet, ClosingTwiceAnswersOnce) {
  open();
  // The clock does not move between this click and the two inputs below, so they arrive while the
  // sheet is still closing.
  real_input::click(ui_testing::find(*window, "sheet-ok"));
  // Escape and a scrim tap while it slides out: the first answer stands, and nothing else is
  // closed.
  real_input::pressKey(*window, GDK_KEY_Escape);
  real_input::click(ui_testing::find(*window, "sheet-scrim"));
  ASSERT_TRUE(async::pumpUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, 42);
  expectGone();
}

TEST_F(BottomSheet, TabStaysInsideTheSheet) {
  Gtk::Button behind("behind");
  behind.set_name("behind");
  // Puts a button outside the sheet, so that Tab would have somewhere to go if focus could leave.
  host->addFloating(behind, [](const Gdk::Rectangle&, Gtk::Widget&) { return Gdk::Rectangle(0, 0, 80, 30); });
  ui_testing::layout(*window);
  open();
  auto& ok = ui_testing::find(*window, "sheet-ok");
  for (int i = 0; i < 4; ++i) {
    real_input::pressKey(*window, GDK_KEY_Tab);
    // The window's focus widget: without a window manager the window itself is never active.
    EXPECT_EQ(window->get_focus(), &ok) << "after tab " << i;
  }
  real_input::pressKey(*window, GDK_KEY_Escape);
  expectGone();
  // `behind` is a local, so the host has to let go of it before it is destroyed.
  host->removeFloating(behind);
}

TEST_F(BottomSheet, ADragDownDismissesAndAShortOneSnapsBack) {
  open();
  auto& frame = ui_testing::find(*window, "sheet:number");
  int height = frame.get_allocated_height();
  // A tenth of the height, 20 pixels for a sheet of 200, must not dismiss; six tenths, 120 pixels,
  // must. After the short drag the frame has to be back at the bottom edge.
  real_input::drag(frame, 0, height * 0.1);
  advance(300ms);
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(host->openSheets(), 1u);
  int x = -1, y = -1;
  ASSERT_TRUE(frame.translate_coordinates(*host, 0, 0, x, y));
  EXPECT_EQ(y + height, host->get_allocated_height());

  real_input::drag(frame, 0, height * 0.6);
  ASSERT_TRUE(async::pumpUntil([&] { return answer.has_value(); }));
  EXPECT_FALSE(answer->has_value());
  expectGone();
}

TEST_F(BottomSheet, DraggedRightOutItStillGoes) {
  open();
  auto& frame = ui_testing::find(*window, "sheet:number");
  // Twice the sheet's height takes the pointer past the bottom of the window before the release.
  real_input::drag(frame, 0, frame.get_allocated_height() * 2.0);
  ASSERT_TRUE(async::pumpUntil([&] { return answer.has_value(); }));
  expectGone();
}

}  // namespace

}  // namespace sheet_test
