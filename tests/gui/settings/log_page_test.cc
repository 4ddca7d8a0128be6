// The debug-log page with the ring full: it opens and refreshes with the newest record in view,
// a refresh keeps the rows of the records it still shows, and the rows of older records come
// in as the wheel goes up to them.
#include <gtest/gtest.h>

#include <gtkmm/label.h>

#include "client/screens/settings/log_page.h"
#include "client/services/log_buffer.h"
#include "client/services/toast_center.h"
#include "gui/ui/window_fixture.h"
#include "support/core/test_log.h"

namespace log_page_test {

using namespace std::chrono_literals;

namespace {

class LogPageView : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    test_log::buffer().clear();
  }
  void TearDown() override {
    page = nullptr;
    WindowFixture::TearDown();
    test_log::buffer().clear();
  }
  void log(int count) {
    for (int i = 0; i < count; ++i) {
      ++serial;
      std::string message = "[Test] record " + std::to_string(serial);
      if (serial % 5 == 0) message += ": " + std::string(200, 'w') + "\nand a second line";
      test_log::buffer().add(client::LogLevel::info, message);
    }
  }
  // Over a page already on screen, as the settings page opens it.
  void open() {
    navigator->push(std::make_unique<Blank>());
    showWindow();
    frames();
    auto made = std::make_unique<client::LogPage>([](const std::string& key) { return key; }, client::Toasts(toastCenter),
                                                  test_log::buffer());
    page = made.get();
    navigator->push(std::move(made));
    frames();
  }
  class Blank : public ui::Page {
   public:
    Blank() : ui::Page("blank") {}
    Gtk::Widget& widget() override { return box; }
    Gtk::Box box;
  };
  // Real frames, as the page meets them (layouts after the first draw included), until the newest
  // row rests on screen.
  void frames() {
    real_input::waitTransitions(*window);
    real_input::waitPainted(*window);
    if (page && !rows().empty()) real_input::waitSettled(*rows().back());
  }
  std::vector<Gtk::Widget*> rows() { return ui_testing::find<Gtk::Box>(page->widget(), "log-rows").get_children(); }
  Gtk::Label& message(Gtk::Widget* row) {
    return *dynamic_cast<Gtk::Label*>(dynamic_cast<Gtk::Box*>(row)->get_children().back());
  }
  testing::AssertionResult atTheNewest() {
    auto adj = page->list().get_vadjustment();
    if (adj->get_upper() <= adj->get_page_size()) {
      return testing::AssertionFailure() << "the list does not scroll: " << adj->get_upper() << " in " << adj->get_page_size()
                                         << ", list " << page->list().get_allocated_height() << " window "
                                         << window->get_allocated_height();
    }
    const double end = adj->get_upper() - adj->get_page_size();
    if (std::abs(adj->get_value() - end) > 1) {
      return testing::AssertionFailure() << "at " << adj->get_value() << " of " << end;
    }
    return testing::AssertionSuccess();
  }

  client::ToastCenter toastCenter;
  client::LogPage* page = nullptr;
  int serial = 0;
};

TEST_F(LogPageView, OpensAndRefreshesAtTheNewestRecord) {
  log(client::LogBuffer::kCapacity);
  open();
  ASSERT_FALSE(rows().empty());
  EXPECT_EQ(message(rows().back()).get_text(), "[Test] record 500: " + std::string(200, 'w') + "\nand a second line");
  EXPECT_TRUE(atTheNewest()) << "on opening";

  log(3);
  page->refresh();
  frames();
  EXPECT_EQ(message(rows().back()).get_text(), "[Test] record 503");
  EXPECT_TRUE(atTheNewest()) << "after a refresh";
}

TEST_F(LogPageView, ARefreshMakesOnlyTheRowsOfNewRecords) {
  log(client::LogBuffer::kCapacity);
  open();
  const std::vector<Gtk::Widget*> before = rows();
  log(3);
  page->refresh();
  frames();
  const std::vector<Gtk::Widget*> after = rows();
  // The ring let go of three records that had no rows yet: every row stays, in its place, and
  // three come below them.
  ASSERT_EQ(after.size(), before.size() + 3);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  EXPECT_EQ(message(after.back()).get_text(), "[Test] record 503");
}

// Three notches at a time up to the oldest record: each turn moves the list by its own travel,
// never by the height of the rows that come in above the view meanwhile.
TEST_F(LogPageView, TheWheelReachesTheOldestRecordAndTheListNeverJumps) {
  log(client::LogBuffer::kCapacity);
  open();
  auto adj = page->list().get_vadjustment();
  ASSERT_LT(rows().size(), client::LogBuffer::kCapacity) << "every record has its row from the start";
  // The row at the top of the view, and how far below the view's top it lies.
  auto topRow = [&] {
    for (Gtk::Widget* row : rows()) {
      const auto a = row->get_allocation();
      if (a.get_y() + a.get_height() > adj->get_value()) return std::pair{row, a.get_y() - adj->get_value()};
    }
    return std::pair<Gtk::Widget*, double>{nullptr, 0};
  };
  int turns = 0;
  for (; turns < 200 && !(adj->get_value() == 0 && rows().size() == client::LogBuffer::kCapacity); ++turns) {
    const auto [row, offset] = topRow();
    ASSERT_NE(row, nullptr);
    real_input::scroll(page->list(), -3);
    real_input::waitSettled(*row);
    const double moved = row->get_allocation().get_y() - adj->get_value() - offset;
    ASSERT_GE(moved, 0) << "turn " << turns << " went down the list";
    ASSERT_LE(moved, adj->get_page_size() / 2) << "turn " << turns << " jumped: " << moved << " with " << rows().size() << " rows, at " << adj->get_value();
  }
  ASSERT_EQ(rows().size(), client::LogBuffer::kCapacity) << "after " << turns << " turns";
  EXPECT_EQ(message(rows().front()).get_text(), "[Test] record 1");
  EXPECT_EQ(adj->get_value(), 0);

  // With every row made, the ring letting go of three records hands their rows to the new ones.
  const std::vector<Gtk::Widget*> before = rows();
  log(3);
  page->refresh();
  frames();
  const std::vector<Gtk::Widget*> after = rows();
  ASSERT_EQ(after.size(), client::LogBuffer::kCapacity);
  EXPECT_TRUE(std::equal(before.begin() + 3, before.end(), after.begin()));
  EXPECT_EQ(message(after.front()).get_text(), "[Test] record 4");
  EXPECT_EQ(message(after.back()).get_text(), "[Test] record 503");
  // The reader stays where they read: the refresh does not take them to the newest record.
  EXPECT_FALSE(atTheNewest()) << "after a refresh";
  EXPECT_LT(adj->get_value(), adj->get_page_size()) << "the oldest rows are still in view";
}

TEST_F(LogPageView, MessagesAreSpacedAtOnePointFourLines) {
  log(1);
  open();
  PangoAttrList* attrs = gtk_label_get_attributes(message(rows().front()).gobj());
  ASSERT_NE(attrs, nullptr);
  PangoAttrIterator* it = pango_attr_list_get_iterator(attrs);
  auto* height = reinterpret_cast<PangoAttrFloat*>(pango_attr_iterator_get(it, PANGO_ATTR_LINE_HEIGHT));
  ASSERT_NE(height, nullptr);
  EXPECT_DOUBLE_EQ(height->value, 1.4);
  pango_attr_iterator_destroy(it);
}

}  // namespace

}  // namespace log_page_test
